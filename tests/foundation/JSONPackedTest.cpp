// Lists the reader fills with scalars only keep their texts in one block until a value is
// needed: every text form, copy and access gives what the same list built item by item gives.
#include "QtPrinters.h"
#include "_QOR.JSON.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TBuild = std::function<void(TJSONObject &)>;

// Gives every item its own value through Add() and SetAsString(), without the reader. Lists filled
// this way are the yardstick the packed ones are held against.
void AddTexts(TJSONObject &AList, const QStringList &ATexts)
{
    for (const QString &text : ATexts)
        AList.Add().SetAsString(text);
}

// The lambda captures the texts by value, so the builder can outlive the list it was made from and
// can run more than once; the main test runs it for the built list and again for the list a
// changed copy is compared with.
TBuild Texts(const QStringList &ATexts)
{
    return [ATexts](TJSONObject &AList) { AddTexts(AList, ATexts); };
}

QStringList Numbered(int ACount)
{
    QStringList texts;
    for (int i = 0; i < ACount; ++i)
        texts.append(QStringLiteral("item %1").arg(i));
    return texts;
}

// Every unit from 0 to 255 and a few wide ones, so that each escape and each plain unit of
// both block widths is written.
QString AllLatin1Units()
{
    // All 256 units, three times over, make a text of 768 units that holds the zero unit, the
    // control units, the quote and the backslash, so it must pass through Quoted() before a reader
    // can take it.
    QString text;
    for (int unit = 0; unit < 256; ++unit)
        text += QChar(char16_t(unit));
    return text.repeated(3);
}

// The JSON text of a text, as a reader takes it back.
QString Quoted(const QString &AText)
{
    // Escaping comes first because a bare quote inside the text would end it early and a bare
    // backslash would start an escape.
    return u'"' + JSONEscapeString(AText) + u'"';
}

QString QuotedList(const QStringList &ATexts)
{
    QStringList quoted;
    for (const QString &text : ATexts)
        quoted.append(Quoted(text));
    return u'[' + quoted.join(u',') + u']';
}

// Text and Build must describe the same tree. The reader turns bare list items into texts, so
// Build uses SetAsString() for them even where Text shows a number.
struct TPackedCase
{
    const char *Name;
    QString Text;
    TBuild Build; // the same tree through Add() and the setters, into a list
};

std::vector<TPackedCase> PackedCases()
{
    // The literal is cut before the "e" because a hex escape takes every hex digit that follows:
    // "\x9Fe" would be one escape, not a byte and a letter. The text mixes characters of one to
    // four UTF-8 bytes, and the last one takes two UTF-16 units.
    const QString wide = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                           "e \xCE\xA9mega \xE6\x97\xA5\xE6\x9C\xAC "
                                           "\xF0\x9F\x98\x80");
    // The texts from "item 1000" to "item 8999" have nine units each and give 72,000 units by
    // themselves, so offsets into the joined texts do not fit in 16 bits.
    const QStringList many = Numbered(9000); // more than 65,535 units in all
    const QString longLatin1 = AllLatin1Units();
    // The first unit above 255 comes only after 768 narrow ones, so the need for wide units shows
    // late within a single text.
    const QString longWide = longLatin1 + QString(300, QChar(0x20AC));
    // Two expectations are easy to misread. "\/" is no escape for this reader and stays a
    // backslash and a slash, hence "slash\\/" in the builder. Bare tokens such as 1e5 or False
    // keep their spelling, because a list item without quotes is never turned into a number or a
    // boolean.
    return {
        {"plain texts", R"(["a","bc","def"])", Texts({"a", "bc", "def"})},
        {"texts with escapes",
            R"(["q\"uote","back\\slash","tab\tnl\n","\u0001ctl","slash\/","\u00e9t\u00E9"])",
            Texts({"q\"uote", "back\\slash", "tab\tnl\n", QChar(1) + QString("ctl"), "slash\\/",
                QString::fromUtf8("\xC3\xA9t\xC3\xA9")})},
        {"empty texts", R"(["", "x", ""])", Texts({"", "x", ""})},
        {"only an empty text", R"([""])", Texts({""})},
        {"units from 128 to 255",
            QString::fromUtf8("[\"Gr\xC3\xBC\xC3\x9F"
                              "e\", \"\xC2\xA0\xC3\xBF\"]"),
            Texts({QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                     "e"),
                QString::fromUtf8("\xC2\xA0\xC3\xBF")})},
        {"units from 256 up",
            u'[' + Quoted("plain") + u',' + u'"' + wide + u'"' + QStringLiteral(",\"\\u20AC\"]"),
            Texts({"plain", wide, QString(QChar(0x20AC))})},
        {"bare tokens", "[123, true, 123.5, -7, null, abc, 1e5, False]",
            Texts({"123", "true", "123.5", "-7", "null", "abc", "1e5", "False"})},
        {"blanks and comments between items", "[ 1 ,/* two */ \"2\" // three\n , x ]",
            Texts({"1", "2", "x"})},
        {"nested lists mixed with scalars", R"([1,["a",["b","c"]],"d",[]])",
            [](TJSONObject &AList) {
                AList.Add().SetAsString("1");
                // ToList() makes the new value a list and returns a reference to it, so what is
                // added to inner lands in the tree.
                TJSONObject &inner = AList.Add().ToList();
                inner.Add().SetAsString("a");
                AddTexts(inner.Add().ToList(), {"b", "c"});
                AList.Add().SetAsString("d");
                // A list without items closes the case. Its kind is still checked, since
                // ExpectSameValues compares IsList() before any item.
                AList.Add().ToList();
            }},
        {"a list inside an object inside a list", R"([{"k":["x","y"],"n":5},"z"])",
            [](TJSONObject &AList) {
                TJSONObject &object = AList.Add().ToObject();
                AddTexts(object.Values("k").ToList(), {"x", "y"});
                // Bare values of an object are read by their form, unlike those of a list, so this
                // 5 is an integer and not the text "5".
                object.Values("n").SetAsInteger(5);
                AList.Add().SetAsString("z");
            }},
        {"lists of an object's members", R"([{"a":["1","2"],"b":[],"c":[["3"]]}])",
            [](TJSONObject &AList) {
                TJSONObject &object = AList.Add().ToObject();
                AddTexts(object.Values("a").ToList(), {"1", "2"});
                // ToList() alone creates the member and leaves it an empty list, the counterpart
                // of "b":[] in the text.
                object.Values("b").ToList();
                AddTexts(object.Values("c").ToList().Add().ToList(), {"3"});
            }},
        {"very long list", QuotedList(many), Texts(many)},
        {"long texts of both widths", QuotedList({longLatin1, longWide, ""}),
            Texts({longLatin1, longWide, ""})},
    };
}

struct TEntry
{
    const char *Name;
    std::function<void(TJSONObject &, const QString &)> Parse;
};

// Both entries of the reader: the decoded text and the UTF-8 bytes.
std::vector<TEntry> ReaderEntries()
{
    return {
        {"from text", [](TJSONObject &AObject, const QString &AText) { AObject.Parse(AText); }},
        {"from UTF-8",
            [](TJSONObject &AObject, const QString &AText) { AObject.ParseUtf8(AText.toUtf8()); }},
    };
}

// The kinds, texts and null-ness of two trees, item by item (this turns packed texts into
// values).
void ExpectSameValues(
    const TJSONObject &AActual, const TJSONObject &AExpected, const QString &APath)
{
    // A failed ASSERT leaves only the current call, so a difference inside one subtree ends that
    // subtree while the caller goes on with its next item. The kind and the count come first
    // because the loop picks its accessors by the one and its range by the other.
    ASSERT_EQ(AActual.IsList(), AExpected.IsList()) << qPrintable(APath);
    ASSERT_EQ(AActual.ItemCount(), AExpected.ItemCount()) << qPrintable(APath);
    for (int i = 0; i < AExpected.ItemCount(); ++i) {
        // The path names the place in a failure message: "/1/0" is the first item of the second
        // item.
        const QString path = APath + u'/' + QString::number(i);
        const TJSONValue &actual = AActual.IsList() ? AActual.Items(i) : AActual.ValueByIndex(i);
        const TJSONValue &expected
            = AExpected.IsList() ? AExpected.Items(i) : AExpected.ValueByIndex(i);
        if (!AExpected.IsList()) {
            ASSERT_EQ(AActual.KeyByIndex(i), AExpected.KeyByIndex(i)) << qPrintable(path);
        }
        ASSERT_EQ(actual._Type(), expected._Type()) << qPrintable(path);
        ASSERT_EQ(actual.AsString(), expected.AsString()) << qPrintable(path);
        // QString treats a null and an empty text as equal, so the line above cannot tell them
        // apart and null-ness needs its own check.
        ASSERT_EQ(actual.AsString().isNull(), expected.AsString().isNull()) << qPrintable(path);
        // A scalar gives null from both calls and ends the recursion. The kinds were found equal
        // above, so where the expected side has a subtree the actual side has one of the same kind
        // to dereference.
        if (const TJSONObject *sub = expected.AsObject() ? expected.AsObject() : expected.AsList())
            ExpectSameValues(actual.AsObject() ? *actual.AsObject() : *actual.AsList(), *sub, path);
    }
}

} // namespace

// The order of the steps matters: an access to an item turns the packed texts into values, after
// which the packed paths can no longer be reached. Text forms, counts and copies are therefore
// compared first, single items later and changes last.
TEST(JSONPacked, ParsedListsGiveWhatTheSameListsBuiltItemByItemGive)
{
    for (const TEntry &entry : ReaderEntries())
        for (const TPackedCase &test : PackedCases()) {
            SCOPED_TRACE(test.Name);
            SCOPED_TRACE(entry.Name);
            TJSONObject parsed;
            entry.Parse(parsed, test.Text);
            TJSONObject built(true);
            test.Build(built);

            // Without touching an item first: the text forms and what the list tells of itself.
            ASSERT_EQ(parsed.ItemCount(), built.ItemCount());
            EXPECT_EQ(parsed.IsList(), built.IsList());
            EXPECT_EQ(parsed.HasComplexList(), built.HasComplexList());
            EXPECT_EQ(parsed.GetJsonString(), built.GetJsonString());
            EXPECT_EQ(parsed.GetJsonString(true), built.GetJsonString(true));
            qsizetype parsedBytes = 0;
            qsizetype builtBytes = 0;
            // The head is cut at 40 units, but the byte count is that of the whole text, so both
            // are compared.
            EXPECT_EQ(parsed.GetJsonHead(40, &parsedBytes), built.GetJsonHead(40, &builtBytes));
            EXPECT_EQ(parsedBytes, builtBytes);
            EXPECT_EQ(parsed.GetJsonHead(7), built.GetJsonHead(7));
            // The simple form is asked only of lists for which HasComplexList() is false.
            if (!built.HasComplexList()) {
                EXPECT_EQ(parsed.GetSimpleListString(false), built.GetSimpleListString(false));
                EXPECT_EQ(parsed.GetSimpleListString(true), built.GetSimpleListString(true));
            }

            // A deep copy is its own: changing it leaves the original as it was.
            const std::unique_ptr<TJSONObject> copy = JSONCreateObject(&parsed);
            EXPECT_EQ(copy->GetJsonString(true), built.GetJsonString(true));
            // If the copy shared its storage with the original, this new item would show up in the
            // text of parsed, which is compared next.
            copy->Add().SetAsString("only in the copy");
            EXPECT_EQ(parsed.GetJsonString(), built.GetJsonString());
            // A second list is built rather than changing built, which must stay as parsed is for
            // the comparisons further down.
            TJSONObject builtCopy(true);
            test.Build(builtCopy);
            builtCopy.Add().SetAsString("only in the copy");
            ExpectSameValues(*copy, builtCopy, "copy");
            TJSONObject assigned;
            assigned.Assign(parsed);
            EXPECT_EQ(assigned.GetJsonString(), built.GetJsonString());

            // A fresh parse makes PhpSerialize() the first call on its list, so no earlier step
            // can have turned the texts into values.
            TJSONObject forPhp;
            entry.Parse(forPhp, test.Text);
            EXPECT_EQ(forPhp.PhpSerialize(), built.PhpSerialize());

            // Item by item, and as an ordinary list from then on.
            ExpectSameValues(parsed, built, "");
            // An integer among the former texts shows that the list now takes any kind: it is
            // written as 7, without quotes, beside the quoted items.
            parsed.Add().SetAsInteger(7);
            built.Add().SetAsInteger(7);
            // In some cases the first item is a list or an object, so the setter must also replace
            // a whole subtree by a text.
            parsed.Items(0).SetAsString("changed");
            built.Items(0).SetAsString("changed");
            EXPECT_EQ(parsed.GetJsonString(), built.GetJsonString());
            EXPECT_EQ(parsed.GetJsonString(true), built.GetJsonString(true));
        }
}

// ItemTexts() returns true only while a list is packed and then hands out its texts as views. The
// cases cover both unit widths and the reasons for a refusal: a nested list, an object, a list
// built by Add() and a list whose item was already asked for.
TEST(JSONPacked, ItemTextsGiveAPackedListsTextsWithoutValues)
{
    const QString wide = QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC");
    TJSONObject message;
    message.Parse(QStringLiteral("{\"narrow\":[\"a\\\"b\",\"\",12.5,true],\"wide\":[\"x\",\"")
        + wide + QStringLiteral("\"],\"mixed\":[\"x\",[\"y\"]],\"object\":{\"a\":\"1\"}}"));
    // All calls share these two buffers, so each must replace what the former one left: the narrow
    // list gives four views and the wide one after it only two.
    std::u16string units;
    std::vector<QStringView> views;
    const auto texts = [&](const TJSONObject *AList) {
        QStringList result;
        if (AList == nullptr || !AList->ItemTexts(units, views))
            return QStringList({"not packed"});
        // The views own no units, so they are copied into strings before the next call reuses the
        // buffers.
        for (QStringView view : views)
            result.append(view.toString());
        return result;
    };
    EXPECT_EQ(texts(message.TryGetList("narrow")), QStringList({"a\"b", "", "12.5", "true"}));
    EXPECT_EQ(texts(message.TryGetList("wide")), QStringList({"x", wide}));
    EXPECT_EQ(texts(message.TryGetList("mixed")), QStringList({"not packed"}));
    EXPECT_EQ(texts(message.TryGetObject("object")), QStringList({"not packed"}));
    TJSONObject built(true);
    built.Add().SetAsString("a");
    EXPECT_EQ(texts(&built), QStringList({"not packed"}));

    // Once an item was asked for, the list holds values.
    TJSONObject &narrow = *message.TryGetList("narrow");
    // This access is the turning point: the same list that gave four texts above refuses from here
    // on, while its JSON text stays the same.
    EXPECT_EQ(narrow.Items(0).AsString(), "a\"b");
    EXPECT_EQ(texts(&narrow), QStringList({"not packed"}));
    EXPECT_EQ(narrow.GetJsonString(), R"(["a\"b","","12.5","true"])");
}

TEST(JSONPacked, ReferencesTakenAfterTheFirstAccessStayValidAsTheListGrows)
{
    TJSONObject list;
    list.Parse(R"(["a", "b", "c"])");
    // The const reference selects the const overload of Items(), so the first access, the one that
    // creates the values, goes through it.
    const TJSONObject &reader = list;
    TJSONValue &first = reader.Items(0); // a const access gives the values too
    TJSONValue &last = list.Items(2);
    for (int i = 0; i < 3000; ++i)
        list.Add().SetAsInteger(i);
    // Addresses are compared, not only contents: growing from 3 to 3,003 items must not move the
    // values handed out before.
    EXPECT_EQ(&list.Items(0), &first);
    EXPECT_EQ(&list.Items(2), &last);
    EXPECT_EQ(first.AsString(), "a");
    EXPECT_EQ(last.AsString(), "c");
    EXPECT_EQ(list.ItemCount(), 3003);
}

// Each change runs on a list just parsed and on one built by hand, and the two results are
// compared with each other, so no case needs an expected text of its own.
TEST(JSONPacked, ChangesOfAPackedListActAsOnTheListBuiltItemByItem)
{
    const struct
    {
        const char *Name;
        std::function<void(TJSONObject &)> Change;
    } cases[] = {
        {"an item made an object", [](TJSONObject &AList) { AList.Items(1).Values("k"); }},
        {"an item made a list", [](TJSONObject &AList) { AList.Items(0).Add().SetAsString("z"); }},
        {"an item taken as an object",
            [](TJSONObject &AList) { EXPECT_EQ(AList.Items(0).TakeObject(), nullptr); }},
        {"changed to an object", [](TJSONObject &AList) { AList.ChangeToObject(); }},
        {"changed to a list", [](TJSONObject &AList) { AList.ChangeToList(); }},
        {"cleared", [](TJSONObject &AList) { AList.Clear(); }},
        {"parsed again", [](TJSONObject &AList) { AList.Parse(R"(["x"])"); }},
        {"given an item of its own",
            [](TJSONObject &AList) {
                // own ends with the lambda, so the item is given a deep copy, which it then owns.
                TJSONObject own(true);
                own.Parse(R"(["p", "q"])");
                AList.Items(2).SetAsList(JSONCreateObject(&own));
            }},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        TJSONObject parsed;
        parsed.Parse(R"(["a", "b", "c"])");
        TJSONObject built(true);
        AddTexts(built, {"a", "b", "c"});
        // Nothing touches the list between Parse() and this call, so the change itself meets the
        // texts while they are packed.
        test.Change(parsed);
        test.Change(built);
        EXPECT_EQ(parsed.IsList(), built.IsList());
        EXPECT_EQ(parsed.GetJsonString(), built.GetJsonString());
        ExpectSameValues(parsed, built, "");
    }
}

TEST(JSONPacked, APackedListCopiedIntoItsOwnContainer)
{
    TJSONObject object;
    object.Parse(R"({"a": ["x", "y"], "b": "z"})");
    // The source is a member of the target. Assign() must take over the texts before it drops the
    // old members, or it would read a list it has just destroyed.
    object.Assign(*object.TryGetList("a"));
    EXPECT_TRUE(object.IsList());
    EXPECT_EQ(object.GetJsonString(), R"(["x","y"])");

    TJSONValue value;
    value.ToObject().Parse(R"({"l": ["1", "2"]})");
    TJSONValue copy;
    copy.Assign(value.Values("l"));
    // Clearing the source first shows that the copy holds its own texts and does not lean on the
    // source's block.
    value.Clear();
    EXPECT_EQ(copy.AsList()->GetJsonString(), R"(["1","2"])");
}

// An item counts as read once it is complete. In ["a", "b" x] the closing quote of "b" came before
// the bad unit, so both stay; in ["a", "b the quote never closes, so only "a" does. A bare 12 is
// complete when the text ends.
TEST(JSONPacked, AListCutByAnErrorKeepsTheTextsReadBeforeIt)
{
    const struct
    {
        const char *Name;
        const char *Text;
        const char *Kept;
    } cases[] = {
        {"a bad unit after an item", R"(["a", "b" x])", R"(["a","b"])"},
        {"a bad unit as an item", R"(["a", :])", R"(["a"])"},
        {"the text ends in a quoted item", R"(["a", "b)", R"(["a"])"},
        {"the text ends after an item", R"(["a", 12)", R"(["a","12"])"},
        {"a bad unit after a bare item", R"(["a", 12 ))", R"(["a","12"])"},
    };
    for (const TEntry &entry : ReaderEntries())
        for (const auto &test : cases) {
            SCOPED_TRACE(test.Name);
            SCOPED_TRACE(entry.Name);
            // The list is declared outside the throwing call, so what the reader had filled in can
            // still be looked at afterwards.
            TJSONObject list;
            EXPECT_THROW(entry.Parse(list, test.Text), EJSONError);
            EXPECT_EQ(list.GetJsonString(), test.Kept);
        }
}
