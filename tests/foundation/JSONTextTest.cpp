/*
 * Pins down how JSON text becomes a tree and how a tree is written again, as compact, indented,
 * PHP and session text. Reader tests parse a text and compare the tree's compact form, its kinds
 * or the error message; writer tests fill a tree through its setters and compare it with a fixed
 * text. Two rules run through the expectations: members come out in key order without regard to
 * case, and bare values are typed by their form in objects but stay texts in lists. A failed read
 * throws EJSONError and leaves what was read before it in the object.
 */
#include "QtPrinters.h"
#include "_QOR.JSON.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// An error passes through to the caller and the half-filled object is released with it. Tests that
// look at what an error leaves declare their own object instead.
std::unique_ptr<TJSONObject> Parsed(const QString &AText)
{
    auto object = std::make_unique<TJSONObject>();
    object->Parse(AText);
    return object;
}

QString Compact(const QString &AText)
{
    return Parsed(AText)->GetJsonString();
}

} // namespace

TEST(JSONReader, InputToStructure)
{
    // Bare object values show the typing at its edges: 3000000000 needs more than 32 bits, 0x10
    // stays a text, and 1-2 and the missing value of "i" both become 0. Of the two byte-order mark
    // cases, the first holds the mark's three UTF-8 bytes as three separate units and the second
    // holds it as the single unit U+FEFF.
    const struct
    {
        QString Input;
        QString Compact;
    } cases[] = {
        // Bare list items stay texts; "-" may start one.
        {"[1, 2.5, true, null, abc]", R"(["1","2.5","true","null","abc"])"},
        {"[1,-1]", R"(["1","-1"])"},
        // Bare values in objects by their form.
        {"{a:-5, b:1.5e3, c:3000000000, d:1-2, e:0x10, f:Null, g:TRUE, h:false, i:}",
            R"({"a":-5,"b":1500,"c":3000000000,"d":0,"e":"0x10","f":null,"g":true,"h":false,"i":0})"},
        {"{n: -9999999999, z: -0.5}", R"({"n":-9999999999,"z":-0.5})"},
        // Trailing commas, bare keys with "-" and ".".
        {R"({"a":[1,2,],my-key.x:"v",})", R"({"a":["1","2"],"my-key.x":"v"})"},
        // Comments between tokens; two block comments each end at their own end.
        {"{ // line\n \"a\" /* one */ : /* two */ 1 // end\r}", R"({"a":1})"},
        // Byte-order marks and trailing text.
        {QString::fromUtf8("\xC3\xAF\xC2\xBB\xC2\xBF{\"a\":1}"), R"({"a":1})"},
        {QChar(0xFEFF) + QString("{\"a\":1}"), R"({"a":1})"},
        {R"({"a":1} trailing [)", R"({"a":1})"},
        // An empty quoted key ends the outermost object; the rest is not read.
        {R"({"":1})", "{}"},
        {R"({"a":1,"":2})", R"({"a":1})"},
        {R"({"a":1,"":2,"b":[)", R"({"a":1})"},
        // Keys compare without regard to case: the later value wins, the first spelling stays.
        {R"({"Name":1,"b":2,"NAME":{"x":3}})", R"({"b":2,"Name":{"x":3}})"},
        // An empty list text leaves an empty object.
        {"[]", "{}"},
        {"  {}", "{}"},
        {R"({"l":[[],{},[1]],"o":{}})", R"({"l":[{},{},["1"]],"o":{}})"},
        // Units up to 255 are written as they are; "\/" reads as two units.
        {R"({"s":"\u00e9\u00E9\/\"\\\n\t\u20ac"})",
            QString::fromUtf8(R"({"s":"éé\\/\"\\\n\t\u20AC"})")},
    };
    for (const auto &test : cases)
        EXPECT_EQ(Compact(test.Input), test.Compact) << test.Input.toStdString();
}

// The compact text cannot show whether a number is held as integer, 64-bit integer or float, so
// the kinds are asked for directly. 1-2 counts as an integer although its value is 0.
TEST(JSONReader, KindsOfValues)
{
    const auto object = Parsed(
        "{a:-5, b:1.5e3, c:3000000000, d:1-2, e:0x10, f:Null, g:TRUE, h:\"12\", l:[1], o:{}}");
    const struct
    {
        const char *Key;
        TJSONValueType Type;
    } cases[]
        = {{"a", vtInteger}, {"b", vtFloat}, {"c", vtInt64}, {"d", vtInteger}, {"e", vtString},
            {"f", vtUnassigned}, {"g", vtBoolean}, {"h", vtString}, {"l", vtList}, {"o", vtObject}};
    for (const auto &test : cases)
        EXPECT_EQ(object->Values(test.Key)._Type(), test.Type) << test.Key;
    EXPECT_DOUBLE_EQ(object->Values("b").AsFloat(), 1500);
    // The same bare 1 that would be an integer as a member is a text as a list item.
    EXPECT_EQ(object->Values("l").Items(0)._Type(), vtString);

    const auto list = Parsed("[{\"a\":1},x]");
    // Parsed() starts from a plain object, so the opening bracket of the text is what makes it a
    // list.
    EXPECT_TRUE(list->IsList());
    EXPECT_EQ(list->ItemCount(), 2);
}

// The messages tell where the reader stopped. "Cannot parse JSON" repeats the whole text when it
// does not open with a bracket or brace, and a comment in front is enough for that. A text that
// ends too early names an empty character, while an unclosed block comment names the last unit of
// the text.
TEST(JSONReader, ParseErrors)
{
    // The 600 brackets are never closed, so without the depth limit the reader would run to the
    // end and report an empty character. The message about nesting shows that the limit stops it
    // first.
    const QString deep = QString(600, u'[');
    const struct
    {
        QString Input;
        QString Message;
    } cases[] = {
        {"x", "Cannot parse JSON: x"},
        {"", "Cannot parse JSON: "},
        {"// c\n{}", "Cannot parse JSON: // c\n{}"},
        {R"({"a" 1})", R"(Parsing error: invalid char "1")"},
        {R"({"a":{"b":1]})", R"(Invalid character found "]".)"},
        {R"({"a":[1}})", R"(Invalid character found: "}".)"},
        {"[1;2]", R"(Invalid character found: ";".)"},
        {"{m: +7}", R"(Invalid character found "+".)"},
        {"[#]", R"(Invalid character found: "#".)"},
        {R"({"a":1 "b":2})", R"(Invalid character found """.)"},
        {R"({"a":{"":1}})", R"(Parsing error: invalid char ":")"},
        // Truncated texts are errors, never a partial success.
        {R"({"a":1)", R"(Parsing error: invalid char "")"},
        {R"({"a":"x)", R"(Parsing error: invalid char "")"},
        {R"({"a":"x\)", R"(Parsing error: invalid char "")"},
        {R"({"a")", R"(Parsing error: invalid char "")"},
        {R"({"a":)", R"(Parsing error: invalid char "")"},
        {"[1,", R"(Parsing error: invalid char "")"},
        {R"({"a":[1,2])", R"(Parsing error: invalid char "")"},
        {"{\"a\":1 /* open", R"(Invalid character found "n".)"},
        {deep, "Parsing error: nesting deeper than 512 levels"},
    };
    for (const auto &test : cases) {
        TJSONObject object;
        // The message is compared as well as the type, which EXPECT_THROW cannot do, so a read
        // that ends without an error has to be reported by hand.
        try {
            object.Parse(test.Input);
            ADD_FAILURE() << "no error for " << test.Input.toStdString();
        } catch (const EJSONError &e) {
            EXPECT_EQ(e.Message(), test.Message) << test.Input.toStdString();
        }
    }
}

TEST(JSONReader, DepthLimitAndWhatAnErrorLeaves)
{
    // Exactly 512 levels are still accepted.
    const QString deepest = QString(512, u'[') + QString(512, u']');
    EXPECT_NO_THROW(Parsed(deepest));

    TJSONObject object;
    // The colon after "c" has no place in a list and stops the reader inside "b"; the member "a",
    // read before that, stays.
    EXPECT_THROW(object.Parse(R"({"a":1,"b":[2,"c":3})"), EJSONError);
    EXPECT_EQ(object.Values("a").AsInteger(), 1);

    // An object told at construction to be a list refuses an object's text, while a default one
    // takes either form.
    TJSONObject list(true);
    try {
        list.Parse(R"({"a":1})");
        ADD_FAILURE();
    } catch (const EJSONError &e) {
        EXPECT_EQ(e.Message(), "TJSONObject is initialized as list not as object.");
    }
}

// A list that is still open when the error comes already hangs in the tree with its finished
// items, at every depth: in [[1,2,#]] the inner list keeps "1" and "2".
TEST(JSONReader, ListsKeepTheItemsReadBeforeAnError)
{
    const struct
    {
        const char *Name;
        QString Input;
        QString Kept;
    } cases[] = {
        {"outermost list", "[1,\"x\",#]", R"(["1","x"])"},
        {"list in an object", R"({"a":1,"l":[1,{"y":2},[3],#]})",
            R"({"a":1,"l":["1",{"y":2},["3"]]})"},
        {"list in a list", "[[1,2,#]]", R"([["1","2"]])"},
        {"truncated list", R"({"l":[1,2)", R"({"l":["1","2"]})"},
    };
    for (const auto &test : cases) {
        // Parsed() would lose the object with the exception, so it is declared here and outlives
        // the throw.
        TJSONObject object;
        EXPECT_THROW(object.Parse(test.Input), EJSONError) << test.Name;
        EXPECT_EQ(object.GetJsonString(), test.Kept) << test.Name;
    }
}

TEST(JSONReader, ObjectsThatRepeatKeysReadAsEachAlone)
{
    // Rows of one list share their keys; each row still gets its own order, its own first
    // spelling and its own later-value-wins rule.
    const QString rows[] = {
        R"({"b":1,"a":2,"c":3})",
        R"({"b":4,"a":5,"c":6})",
        R"({"b":7,"a":8})",
        R"({"b":7,"a":8,"c":9,"d":10})",
        R"({"b":1,"a":2,"B":3})",
        R"({"b":1,"a":2,"c":3})",
        R"({"b":1,"A":2,"c":3})",
        R"({"b":1,"a\u0041":2,"c":3})",
        R"({"a":1,"b":2,"c":3})",
        R"({"c":1,"c":2,"a":3})",
        R"({"c":1,"C":2,"a":3})",
        R"({"b":{"y":1,"x":2},"a":{"y":3,"x":4}})",
        R"({"b":{"y":1,"x":2,"y":5},"a":{"y":3,"x":4}})",
    };
    QString list = "[";
    // The comma left after the last row is allowed by the reader, so no row needs special
    // treatment.
    for (const QString &row : rows)
        list += row + u',';
    list += "]";
    const auto parsed = Parsed(list);
    ASSERT_EQ(parsed->ItemCount(), static_cast<int>(std::size(rows)));
    for (int i = 0; i < parsed->ItemCount(); ++i) {
        TJSONObject alone;
        alone.Assign(*parsed->Items(i).AsObject());
        // The expected text comes from reading the row by itself, where there is no earlier row to
        // borrow from.
        EXPECT_EQ(alone.GetJsonString(), Compact(rows[i])) << rows[i].toStdString();
    }
    // Fixed texts stand beside the comparison above, which would also hold if both readings were
    // wrong in the same way. In row 4 "B":3 replaces the value of "b" but not its spelling.
    EXPECT_EQ(Compact(rows[4]), R"({"a":2,"b":3})");
    EXPECT_EQ(Compact(rows[9]), R"({"a":3,"c":2})");
    EXPECT_EQ(parsed->Items(10).AsObject()->KeyByIndex(1), "c");
}

// The largest and the smallest 64-bit integers are kept exactly, and one above the largest gives 0
// instead of wrapping round. Digits with a misplaced "-" give 0 too. Literals such as nULl match
// in any case but only as a whole, so nulls and tru stay texts.
TEST(JSONReader, IntegersAtTheEdgesOfTheirRange)
{
    const struct
    {
        const char *Input;
        const char *Compact;
    } cases[] = {
        {"{a:99999999999999999}", R"({"a":99999999999999999})"},
        {"{a:-99999999999999999}", R"({"a":-99999999999999999})"},
        {"{a:999999999999999999}", R"({"a":999999999999999999})"},
        {"{a:9223372036854775807}", R"({"a":9223372036854775807})"},
        {"{a:-9223372036854775808}", R"({"a":-9223372036854775808})"},
        {"{a:9223372036854775808}", R"({"a":0})"},
        {"{a:2147483647, b:2147483648, c:-2147483648, d:-2147483649}",
            R"({"a":2147483647,"b":2147483648,"c":-2147483648,"d":-2147483649})"},
        {"{a:007, b:-0, c:-}", R"({"a":7,"b":0,"c":0})"},
        {"{a:1-2, b:2-, c:--3}", R"({"a":0,"b":0,"c":0})"},
        {"{a:nULl, b:True, c:FALSE, d:nulls, e:tru}",
            R"({"a":null,"b":true,"c":false,"d":"nulls","e":"tru"})"},
    };
    for (const auto &test : cases)
        EXPECT_EQ(Compact(test.Input), test.Compact) << test.Input;
    // Both widths are written alike, so only the kind shows that 2147483648 and -2147483649 moved
    // to 64 bits while their neighbours did not.
    const auto object = Parsed("{a:2147483647, b:2147483648, c:-2147483648, d:-2147483649}");
    EXPECT_EQ(object->Values("a")._Type(), vtInteger);
    EXPECT_EQ(object->Values("b")._Type(), vtInt64);
    EXPECT_EQ(object->Values("c")._Type(), vtInteger);
    EXPECT_EQ(object->Values("d")._Type(), vtInt64);
}

TEST(JSONText, UnescapeOfEveryEscapeAndOfTruncatedOnes)
{
    const struct
    {
        QString Escaped;
        QString Plain;
    } cases[] = {
        {R"(a\"b\\c\/d)", "a\"b\\c\\/d"},
        {R"(\b\f\n\r\t)", QString("\b\f\n\r\t")},
        {R"(\u0041\u00e9\u20AC)", QString::fromUtf8("A\xC3\xA9\xE2\x82\xAC")},
        {R"(\u00zz!)", QString(QChar(0)) + "!"},
        {R"(x\u41)", QString("x") + QChar(0x41)},
        {R"(x\q)", R"(x\q)"},
        {R"(x\)", R"(x\)"},
        {"", ""},
    };
    for (const auto &test : cases)
        EXPECT_EQ(JSONUnescapeString(test.Escaped), test.Plain) << test.Escaped.toStdString();
}

TEST(JSONReader, RepeatedShortTextsStayTheirOwnValues)
{
    // Many short texts, repeated and colliding, in lists and as member values: each value reads
    // back as its own text, and changing one leaves the others as they were.
    QStringList texts;
    // Each round adds three texts: a number, one of 37 texts "k0" to "k36", and a letter repeated
    // zero to eight times, which is the empty text in every ninth round.
    for (int i = 0; i < 2000; ++i)
        texts << QString::number(i * 7919 % 10007) << QString("k%1").arg(i % 37)
              << QString(i % 9, QChar(u'a' + i % 26));
    QString list = "[";
    QString object = "{";
    for (int i = 0; i < texts.size(); ++i) {
        // Items at odd places are quoted and those at even places are bare, so equal texts reach
        // the reader in both forms.
        list += QString(i % 2 ? "\"%1\"," : "%1,").arg(texts[i]);
        object += QString("\"m%1\":\"%2\",").arg(i).arg(texts[i]);
    }
    // A bare empty text leaves two commas in a row. Putting a quoted empty text between them keeps
    // that item, and with it the places of all items after it.
    const auto items = Parsed(list.replace(",,", ",\"\",") + "]");
    const auto members = Parsed(object + "}");
    for (int i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(items->Items(i).AsString(), texts[i]) << i;
        ASSERT_EQ(members->Values(QString("m%1").arg(i)).AsString(), texts[i]) << i;
    }
    // Round i puts its "k" text at place 3i + 1, so "k1" stands at 4 and again, 37 rounds later,
    // at 115. The first is bare and the second quoted; a change to one must not reach the other.
    const int first = static_cast<int>(texts.indexOf("k1"));
    const int again = static_cast<int>(texts.indexOf("k1", first + 1));
    ASSERT_GT(again, first);
    items->Items(first).SetAsString("changed");
    EXPECT_EQ(items->Items(first).AsString(), "changed");
    EXPECT_EQ(items->Items(again).AsString(), "k1");
}

// The ids arrive in number order but keys compare as texts, where "10" comes before "2", so the
// reader has to reorder 100,000 members.
TEST(JSONReader, LargeObjectKeyedByIdsKeepsKeyOrder)
{
    QString text = "{\"data\":{";
    // arg() replaces every %1 in the pattern, so one call fills the key, the bare number and the
    // text "n…".
    for (int id = 1; id <= 100000; ++id)
        text += QString("\"%1\":[%1,\"n%1\"],").arg(id);
    text += "}}";
    const auto object = Parsed(text);
    const TJSONObject *data = object->TryGetObject("data");
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->ItemCount(), 100000);
    // A strict comparison of neighbours also rules out a key that appears twice.
    for (int i = 1; i < data->ItemCount(); ++i)
        ASSERT_LT(CompareKeysIgnoreCase(data->KeyByIndex(i - 1), data->KeyByIndex(i)), 0);
    EXPECT_EQ(object->Values("data").Values("99999").Items(1).AsString(), "n99999");
}

TEST(JSONWriter, CompactGoldenTexts)
{
    // An empty list is written as [] only where it is a member; alone or as an item of a list it
    // becomes {}, just like an empty object.
    const struct
    {
        const char *Name;
        std::function<void(TJSONObject &)> Build;
        QString Expected;
    } cases[] = {
        {"key order and empty list member",
            [](TJSONObject &o) {
                // "b" is set before "A", so the expected text shows that the order of the calls
                // does not matter.
                o.Values("b").SetAsInteger(1);
                o.Values("A").SetAsString("x");
                o.Values("c").ToList();
            },
            R"({"A":"x","b":1,"c":[]})"},
        {"empty object member",
            [](TJSONObject &o) {
                o.Values("b").SetAsInteger(1);
                o.Values("A").SetAsString("x");
                o.Values("c").ToObject();
            },
            R"({"A":"x","b":1,"c":{}})"},
        {"empty list alone", [](TJSONObject &o) { o.ChangeToList(); }, "{}"},
        {"empty object alone", [](TJSONObject &) {}, "{}"},
        {"list items",
            [](TJSONObject &o) {
                // The object was not created as a list; the first Add() makes it one.
                o.Add().ToList();
                o.Add().SetAsInteger(1);
                o.Add().ToObject().Values("k").SetAsBoolean(false);
                o.Add().ToList().Add().SetAsString("s");
            },
            R"([{},1,{"k":false},["s"]])"},
        {"scalar list",
            [](TJSONObject &o) {
                o.Add().SetAsInteger(1);
                // Clearing a fresh item leaves it without a value, and it is written as null.
                o.Add().Clear();
                // A naked string is written without quotes, just as it was given.
                o.Add().SetAsNakedString("raw");
            },
            "[1,null,raw]"},
        {"escaped key and text",
            [](TJSONObject &o) {
                o.Values("a\"b").SetAsString(QString("\x01/") + QChar(0x7f) + QChar(0x7d8));
            },
            QString(R"({"a\"b":"\u0001/)") + QChar(0x7f) + R"(\u07D8"})"},
        {"floats",
            [](TJSONObject &o) {
                o.Values("a").SetAsFloat(3.14159);
                o.Values("b").SetAsFloat(2);
                o.Values("c").SetAsFloat(-0.5);
                o.Values("d").SetAsFloat(1e20);
                // The sum is 0.30000000000000004 as a double, and its shorter written form is 0.3.
                o.Values("e").SetAsFloat(0.1 + 0.2);
                o.Values("f").SetAsFloat(1234567.89);
            },
            R"({"a":3.14159,"b":2,"c":-0.5,"d":1E20,"e":0.3,"f":1234567.89})"},
        {"dates and integers",
            [](TJSONObject &o) {
                o.Values("d").SetAsDate(EncodeDate(2024, 2, 29));
                o.Values("t").SetAsTime(EncodeTime(23, 59, 58, 0));
                // Adding a time to a date gives one date-time, written with a blank between the
                // two parts.
                o.Values("dt").SetAsDateTime(EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0));
                // The smallest int is written as a difference because 2147483648 by itself does
                // not fit in an int.
                o.Values("i").SetAsInteger(-2147483647 - 1);
                o.Values("l").SetAsInt64(INT64_MIN);
            },
            R"({"d":"2024-02-29","dt":"2001-02-03 04:05:06","i":-2147483648,"l":-9223372036854775808,"t":"23:59:58"})"},
        {"nested lists of containers",
            [](TJSONObject &o) {
                TJSONObject &rows = o.Values("rows").ToList();
                // Values() on a new item makes it an object, so no ToObject() is needed.
                rows.Add().Values("id").SetAsInteger(1);
                rows.Add().SetAsString("x");
                o.Values("z").SetAsInteger(0);
            },
            R"({"rows":[{"id":1},"x"],"z":0})"},
    };
    for (const auto &test : cases) {
        TJSONObject object;
        test.Build(object);
        EXPECT_EQ(object.GetJsonString(), test.Expected) << test.Name;
    }
}

// In the indented form a list of scalars stays on one line with ", " between its items, while a
// list with a container among them gets a line for each. A member's filled container starts on the
// line below its key, and so does an empty object, but an empty list follows its key as []. Lines
// end in CR LF, the last one included.
TEST(JSONWriter, PrettyGoldenText)
{
    const auto object = Parsed(R"({"b":[1,2],"a":"x","c":{"d":[{"e":null},[]],"f":{}},"g":[]})");
    const QString expected = "{\r\n"
                             "  \"a\": \"x\",\r\n"
                             "  \"b\": [\"1\", \"2\"],\r\n"
                             "  \"c\":\r\n"
                             "  {\r\n"
                             "    \"d\":\r\n"
                             "    [\r\n"
                             "      {\r\n"
                             "        \"e\": null\r\n"
                             "      },\r\n"
                             "      {}\r\n"
                             "    ],\r\n"
                             "    \"f\":\r\n"
                             "    {}\r\n"
                             "  },\r\n"
                             "  \"g\": []\r\n"
                             "}\r\n";
    EXPECT_EQ(object->GetJsonString(true), expected);
    EXPECT_EQ(TJSONObject(true).GetJsonString(true), "{}\r\n");
    // A list holding scalars beside containers has a line for each item.
    const auto mixed = Parsed(R"([1,{"k":true},[2,3]])");
    EXPECT_EQ(mixed->GetJsonString(true),
        "[\r\n  \"1\",\r\n  {\r\n    \"k\": true\r\n  },\r\n  [\"2\", \"3\"]\r\n]\r\n");
    // The simple form is the compact one, without the blanks used in the indented text.
    EXPECT_EQ(object->Values("b").AsList()->GetSimpleListString(false), R"(["1","2"])");
}

TEST(JSONText, EscapeAndUnescape)
{
    // U+1F600 is two UTF-16 units. Less 0x10000 it leaves 0xF600, whose upper ten bits added to
    // 0xD800 give D83D and whose lower ten added to 0xDC00 give DE00. The writer escapes each unit
    // by itself, so the pair comes out as two escapes.
    const QString smiley = QString::fromUtf16(u"\U0001F600");
    const struct
    {
        QString Plain;
        QString Escaped;
    } cases[] = {
        {"plain / text", "plain / text"},
        {QString("\b\t\n\f\r\"\\"), R"(\b\t\n\f\r\"\\)"},
        {QString(QChar(1)) + QChar(31) + QChar(127) + QChar(255),
            QString(R"(\u0001\u001F)") + QChar(127) + QChar(255)},
        {QString::fromUtf8("é€"), R"(é\u20AC)"},
        {smiley, R"(\uD83D\uDE00)"},
    };
    // These pairs hold in both directions.
    for (const auto &test : cases) {
        EXPECT_EQ(JSONEscapeString(test.Plain), test.Escaped) << test.Escaped.toStdString();
        EXPECT_EQ(JSONUnescapeString(test.Escaped), test.Plain) << test.Escaped.toStdString();
    }
    const struct
    {
        QString Escaped;
        QString Plain;
    } unescapes[] = {
        {R"(\u00e9\u00E9)", QString::fromUtf8("éé")},
        {R"(a\/b)", R"(a\/b)"},
        {R"(a\x)", R"(a\x)"},
        {"end\\", "end\\"},
        {R"(\uZZZZ!)", QString(QChar(0)) + "!"},
        {R"(\u41)", "A"},
    };
    for (const auto &test : unescapes)
        EXPECT_EQ(JSONUnescapeString(test.Escaped), test.Plain) << test.Escaped.toStdString();
}

// Reading and writing lose nothing here because the tree keeps to what the text can carry. An
// integer inside a list, for one, would come back as a text and be written with quotes the second
// time.
TEST(JSONText, ParseOfWriteGivesTheSameTree)
{
    TJSONObject tree;
    tree.Values("message").SetAsString("ui-layout");
    tree.Values("version").SetAsInteger(3);
    // 2 to the power of 40 does not fit in 32 bits, so the reader must choose the 64-bit kind
    // again, which is checked at the end.
    tree.Values("big").SetAsInt64(1LL << 40);
    tree.Values("ratio").SetAsFloat(0.125);
    tree.Values("flag").SetAsBoolean(true);
    // Values() creates the member and Clear() leaves it without a value, so it is written as null.
    tree.Values("none").Clear();
    tree.Values("text").SetAsString(QString::fromUtf16(u"quote \" slash \\ tab \t \U0001F600 é"));
    TJSONObject &forms = tree.Values("forms").ToList();
    for (int i = 0; i < 3; ++i) {
        TJSONObject &form = forms.Add().ToObject();
        form.Values("name").SetAsString(QString("form%1").arg(i));
        form.Values("Items").ToList().Add().SetAsString("a");
        form.Values("props").ToObject().Values("x").SetAsInteger(i);
    }
    tree.Values("empty").ToObject();
    const QString written = tree.GetJsonString();
    const auto parsed = Parsed(written);
    EXPECT_EQ(parsed->GetJsonString(), written);
    // The indented form differs only in blanks and line ends, so reading it must lead to the same
    // compact text.
    EXPECT_EQ(Parsed(tree.GetJsonString(true))->GetJsonString(), written);
    EXPECT_EQ(parsed->Values("big")._Type(), vtInt64);
    EXPECT_EQ(parsed->Values("text").AsString(), tree.Values("text").AsString());
}

TEST(JSONText, FilesAndStreams)
{
    // The directory and the file in it are removed when dir goes out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("state.json");
    TJSONObject object;
    object.Values("name").SetAsString(QString::fromUtf8("Zoë"));
    object.Values("list").ToList().Add().SetAsString("x");
    object.SaveToFile(path);
    TJSONObject loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.GetJsonString(), object.GetJsonString());

    QBuffer buffer;
    // The bytes start with a UTF-8 byte-order mark and mix CR LF with LF, and neither may reach
    // the values.
    buffer.setData(QByteArray("\xEF\xBB\xBF{\"a\":\r\n1,\n\"b\":2}"));
    buffer.open(QIODevice::ReadOnly);
    // The object still holds the members of the file. Loading must replace them, as the expected
    // text has only "a" and "b".
    loaded.LoadFromStream(buffer);
    EXPECT_EQ(loaded.GetJsonString(), R"({"a":1,"b":2})");
    EXPECT_THROW(loaded.LoadFromFile(dir.filePath("missing.json")), EJSONError);
}

// Arrays carry their number of entries, and a list becomes an array with the keys 0, 1 and so on.
// The length of the text q" is given as 2: it counts the plain units, not the backslash written
// before the quote.
TEST(JSONText, PhpForms)
{
    const auto object
        = Parsed(R"({"b":true,"a":[1,{"x":null}],"f":2.5,"s":"q\"","n":-3000000000})");
    const QString php = object->PhpSerialize();
    EXPECT_EQ(php,
        R"(a:5:{s:1:"a";a:2:{i:0;s:1:"1";i:1;a:1:{s:1:"x";N;}}s:1:"b";b:1;s:1:"f";d:2.5;s:1:"n";i:-3000000000;s:1:"s";s:2:"q\"";})");
    TJSONObject back;
    EXPECT_TRUE(back.PhpUnserialize(php));
    EXPECT_EQ(back.GetJsonString(), object->GetJsonString());
    EXPECT_EQ(back.Values("n")._Type(), vtInt64);
    // PHP text has one array form for both kinds, so the keys 0 and 1 are what make "a" a list
    // again.
    EXPECT_TRUE(back.Values("a").AsList() != nullptr);

    // An empty text and a scalar where an array belongs are answered with false, unlike the
    // malformed texts further down, which throw.
    EXPECT_FALSE(back.PhpUnserialize(""));
    EXPECT_FALSE(back.PhpUnserialize("i:1;"));
    EXPECT_EQ(TJSONObject(true).PhpSerialize(), "a:0:{}");

    TJSONValue value;
    // A single value, unlike an object, does accept a scalar, and each call replaces its kind as
    // well as its content.
    EXPECT_TRUE(value.PhpUnserialize("i:42;"));
    EXPECT_EQ(value._Type(), vtInteger);
    EXPECT_EQ(value.AsInteger(), 42);
    EXPECT_TRUE(value.PhpUnserialize("d:0.5;"));
    EXPECT_DOUBLE_EQ(value.AsFloat(), 0.5);
    EXPECT_EQ(value.PhpSerialize(), "d:0.5;");
    // The PHP form has no kind for dates, so a date goes out as its text of ten characters.
    value.SetAsDate(EncodeDate(2024, 1, 2));
    EXPECT_EQ(value.PhpSerialize(), R"(s:10:"2024-01-02";)");

    try {
        // The type letter is unknown. The "^" in the message marks the place in the text where
        // reading stopped.
        value.PhpUnserialize("x:1;");
        ADD_FAILURE();
    } catch (const EJSONError &e) {
        EXPECT_EQ(e.Message(), "Unsupported value type unserialization: ...^x:1;...");
    }
    try {
        TJSONObject bad;
        bad.PhpUnserialize("a:1:{i:0");
        ADD_FAILURE();
    } catch (const EJSONError &e) {
        EXPECT_EQ(e.Message(), "Unaligned parsing: ...a:1:{i:0^... a:1:{i:0");
    }
    TJSONObject mismatch;
    // The only entry has the key 5 where the first item of a list would have 0, and the reader
    // throws rather than renumber it.
    EXPECT_THROW(mismatch.PhpUnserialize("a:1:{i:5;i:1;}"), EJSONError);
}

TEST(JSONText, SessionForm)
{
    TJSONObject session;
    session.Values("user").SetAsString("ann");
    session.Values("id").SetAsInteger(7);
    session.Values("cart").ToList().Add().SetAsString("x");
    const QString text = session.SessionSerialize();
    // Each member is its name, a "|" and its value in PHP form, with nothing in between. The
    // members follow key order, not the order in which they were set.
    EXPECT_EQ(text, R"(cart|a:1:{i:0;s:1:"x";}id|i:7;user|s:3:"ann";)");
    TJSONObject back;
    EXPECT_TRUE(back.SessionUnserialize(text));
    EXPECT_EQ(back.GetJsonString(), session.GetJsonString());
    // The empty text gives false, but it still clears the object, which held three members until
    // then.
    EXPECT_FALSE(back.SessionUnserialize(""));
    EXPECT_TRUE(back.IsEmpty());
}

// FloatToStr() is the yardstick: whatever way the writer takes to a float's text, it must give the
// same characters.
TEST(JSONWriter, FloatsMatchTheGeneralFloatForm)
{
    std::vector<double> values = {1e-5, 9.99e-6, 1.5e-5, 0.1, 0.30000000000000004, 2.5, 100,
        1234567.89, 99999999999999.9, 999999999999999.0, 1e15, 123456789012345.6, 1e20, -0.5, -1e-7,
        3.141592653589793, 1.0 / 3, 2.0 / 3 * 1e10, 12345678901234567.0};
    // A xorshift generator with a fixed start gives the same 2,000 numbers on every run, so a
    // failure can be repeated. The start must not be zero, since zero would only yield zeros.
    uint64_t state = 88172645463325252ULL;
    for (int i = 0; i < 2000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The remainder divided by 1000 gives up to 99,999,999.999 with three decimals, and the
        // next line scales it by a power of ten from -15 to 14.
        const double mantissa = static_cast<double>(state % 100000000000ULL) / 1000.0;
        values.push_back(mantissa * std::pow(10.0, static_cast<int>(state % 30) - 15));
    }
    for (double value : values) {
        TJSONValue v;
        v.SetAsFloat(value);
        ASSERT_EQ(v.GetJsonString(), FloatToStr(value)) << value;
    }
}

TEST(JSONWriter, FloatsWithFewDecimalsMatchTheGeneralFloatForm)
{
    // Prices, amounts and fractions as datasets carry them, and neighbours of values that
    // need more decimals than they seem to.
    std::vector<double> values
        = {0.1 + 0.2, 1.005, 2.675, 1e-5 + 1e-21, 4503599627370495.5 / 1e3, 450359962737.0496,
            999999999999999.9, 99999999999999.99, 0.000015, 0.123456, 0.1234567, 1234.5678915};
    // The six series run through negative numbers, zero and positive ones. Division by 8 is exact
    // in binary, while multiples of 0.1 carry rounding errors: 3 * 0.1 is slightly more than 0.3
    // and must still be written as 0.3.
    for (int k = -2000; k <= 2000; ++k) {
        values.push_back(k / 100.0);
        values.push_back(k / 8.0);
        values.push_back(k * 0.1);
        values.push_back(k * 1.1 + 0.01);
        values.push_back(k * 123456.789);
        values.push_back(k / 1e6);
    }
    for (double value : values) {
        TJSONValue v;
        v.SetAsFloat(value);
        ASSERT_EQ(v.GetJsonString(), FloatToStr(value)) << value;
    }
}

TEST(JSONWriter, HeadIsTheStartOfTheCompactTextWithItsUtf8Length)
{
    TJSONObject object;
    object.Parse(QString::fromUtf8(
        R"({"b":[1,2.5,true,null,"caf\u00e9"],"a":{"t":"line\n\"q\"","e":"\u20ac \ud83d\ude00"}})"));
    // Of the characters outside ASCII only "é" is written as it is, as one unit but two UTF-8
    // bytes; the others become ASCII escapes. The byte length is thus one more than the number of
    // units, so mistaking one for the other shows.
    const QString whole = object.GetJsonString();
    const qsizetype wholeBytes = whole.toUtf8().size();
    // The lengths cover nothing, a short start, all but the last unit, the exact length and more
    // than there is, where left() gives the whole text.
    for (const qsizetype keep :
        {qsizetype(0), qsizetype(5), whole.size() - 1, whole.size(), whole.size() + 10}) {
        // Starts at a value no length can have, so a call that leaves it unset is noticed.
        qsizetype bytes = -1;
        EXPECT_EQ(object.GetJsonHead(keep, &bytes), whole.left(keep)) << keep;
        EXPECT_EQ(bytes, wholeBytes) << keep;
        // Without a place for the byte count the rest of the text need not be measured, and the
        // head must be the same all the same.
        EXPECT_EQ(object.GetJsonHead(keep), whole.left(keep)) << keep << ", stopping early";
    }
}
