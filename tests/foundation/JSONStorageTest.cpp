// How the JSON model keeps its values: references stay valid while a container grows, and
// texts keep their units and their null-ness whatever QString they came from.
#include "QtPrinters.h"
#include "_QOR.JSON.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Padding to five digits, as in "k00012" for 12, makes the order of the keys as texts the order of
// their numbers and gives all keys the same length.
QString Key(int AIndex)
{
    return QStringLiteral("k%1").arg(AIndex, 5, 10, QChar(u'0'));
}

// Keys in an order that puts new members before, between and after the existing ones.
int Scrambled(int AIndex, int ACount)
{
    // 7919 is prime and does not divide 3000, so the indexes 0 to 2999 give each number once. The
    // first ones are 0, 1919, 838 and 2757: 838 goes between existing keys and 2757 after them.
    return int((int64_t(AIndex) * 7919) % ACount);
}

} // namespace

// Keeps the address of every value and of its inner object while 3,000 more are added, then asks
// for them all again. Code that holds a reference across Add() or Values() relies on this.
TEST(JSONStorage, ValuesKeepTheirPlaceWhileTheirContainerGrows)
{
    constexpr int Count = 3000;
    const struct
    {
        const char *Name;
        const char *Text; // read first, when not empty
        bool IsList;
    } cases[] = {
        {"list built by Add", "", true},
        {"object built by Values", "", false},
        {"parsed list that grows", "[1,2,3]", true},
        {"parsed object that grows", R"({"zz":1,"k00000x":2,"a":3})", false},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        TJSONObject container(test.IsList);
        // An empty text is an error for Parse(), so the containers that start empty skip it.
        if (*test.Text)
            container.Parse(test.Text);
        const int start = container.ItemCount();
        std::vector<TJSONValue *> kept;
        std::vector<TJSONObject *> inner;
        for (int i = 0; i < Count; ++i) {
            TJSONValue &value
                = test.IsList ? container.Add() : container.Values(Key(Scrambled(i, Count)));
            // Values() on a value without content makes it an object, so the pointer from
            // AsObject() two lines below is that of a real inner object.
            value.Values("n").SetAsInteger(i);
            kept.push_back(&value);
            inner.push_back(value.AsObject());
        }
        ASSERT_EQ(container.ItemCount(), start + Count);
        for (int i = 0; i < Count; ++i) {
            // Items read before the loop take the first places, so item i of the loop is found at
            // start + i. Members are found by key, wherever the sorting has put them.
            TJSONValue &again = test.IsList ? container.Items(start + i)
                                            : container.Values(Key(Scrambled(i, Count)));
            ASSERT_EQ(&again, kept[size_t(i)]) << i;
            ASSERT_EQ(again.AsObject(), inner[size_t(i)]) << i;
            // Reading through the old pointer shows that it still reaches the right content, not
            // just the same address.
            ASSERT_EQ(kept[size_t(i)]->Values("n").AsInteger(), i) << i;
        }
        if (!test.IsList) {
            // Members still come in key order, whatever order they were added in.
            for (int i = 1; i < container.ItemCount(); ++i)
                ASSERT_LT(
                    CompareKeysIgnoreCase(container.KeyByIndex(i - 1), container.KeyByIndex(i)), 0)
                    << i;
            // Values() adds a member when the key is missing, so an unchanged count proves that
            // the second round found every key. The parsed key "k00000x" must also stay apart from
            // "k00000", which it starts with.
            EXPECT_EQ(container.ItemCount(), start + Count);
        }
    }
}

TEST(JSONStorage, AMemberAddedBeforeOthersLeavesTheirReferencesAlone)
{
    TJSONObject object;
    object.Parse(R"({"b":"second","d":"fourth"})");
    TJSONValue &b = object.Values("b");
    // The capital finds the member "d", since keys compare without regard to case. A new member
    // here would show in the expected text below.
    TJSONValue &d = object.Values("D");
    object.Values("a").SetAsString("first");
    object.Values("c").SetAsString("third");
    object.Values("e").SetAsString("fifth");
    EXPECT_EQ(&object.Values("b"), &b);
    EXPECT_EQ(&object.Values("d"), &d);
    EXPECT_EQ(b.AsString(), "second");
    EXPECT_EQ(d.AsString(), "fourth");
    EXPECT_EQ(object.GetJsonString(),
        R"({"a":"first","b":"second","c":"third","d":"fourth","e":"fifth"})");
    // Indexes count in key order with the new members included: "a" is 0, "b" 1, "c" 2 and "d" 3.
    EXPECT_EQ(object.KeyByIndex(2), "c");
    EXPECT_EQ(object.ValueByIndex(3).AsString(), "fourth");
}

TEST(JSONStorage, TextsKeepTheirUnitsAndWhetherTheyAreNull)
{
    // fromRawData() does not copy, so the units are static and outlive each QString made over
    // them.
    static const char16_t raw[] = u"raw units";
    const struct
    {
        const char *Name;
        // A function makes the text anew for each use, so the value and the key both receive a
        // string with the storage the case is about.
        std::function<QString()> Make;
        QString Expected;
        bool IsNull;
    } cases[] = {
        {"null text", [] { return QString(); }, QString(), true},
        {"empty text", [] { return QString(""); }, QString(""), false},
        {"literal", [] { return QStringLiteral("literal"); }, "literal", false},
        {"raw data", [] { return QString::fromRawData(reinterpret_cast<const QChar *>(raw), 9); },
            "raw units", false},
        {"text whose first units were removed",
            [] {
                QString text = QStringLiteral("xxxxkept");
                text.detach();
                // Removing units at the front can leave a text that starts behind the beginning of
                // its buffer, so a value must go by the text's own start and length.
                text.remove(0, 4);
                return text;
            },
            "kept", false},
        {"text with room to spare",
            [] {
                QString text;
                text.reserve(1000);
                text += QStringLiteral("short");
                return text;
            },
            "short", false},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        TJSONValue value;
        value.SetAsString(test.Make());
        EXPECT_EQ(value.AsString(), test.Expected);
        // Needed beside the comparison above, which holds for a null and an empty text alike.
        EXPECT_EQ(value.AsString().isNull(), test.IsNull);
        TJSONObject object;
        object.Values(test.Make()).SetAsInteger(1);
        EXPECT_EQ(object.KeyByIndex(0), test.Expected);
        TJSONValue copy;
        copy.Assign(value);
        EXPECT_EQ(copy.AsString(), test.Expected);
        EXPECT_EQ(copy.AsString().isNull(), test.IsNull);
    }
}

TEST(JSONStorage, ATextGivenToAValueIsNotChangedByItsFormerOwner)
{
    QString text = QStringLiteral("before");
    // A literal's units are static. detach() gives the text a buffer of its own, which the write
    // below could change in place if the value had kept the units without a share in them.
    text.detach();
    TJSONValue value;
    value.SetAsString(text);
    QString handedOut = value.AsString();
    text[0] = u'X';
    handedOut[1] = u'Y';
    EXPECT_EQ(value.AsString(), "before");
    EXPECT_EQ(text, "Xefore");
    EXPECT_EQ(handedOut, "bYfore");
}

TEST(JSONStorage, MovedValuesHandTheirContentOver)
{
    TJSONObject list(true);
    list.Parse(R"([{"a":[1,2]},"text",7])");
    TJSONValue moved(std::move(list.Items(0)));
    // The moved value leaves an unset item behind and the list keeps its length, so the indexes of
    // the other items still hold and the two emptied places are written as null.
    EXPECT_FALSE(list.Items(0).IsSet());
    ASSERT_NE(moved.AsObject(), nullptr);
    // Bare items of a list are read as texts.
    EXPECT_EQ(moved.AsObject()->GetJsonString(), QString(R"({"a":["1","2"]})"));
    TJSONValue target;
    // The target already holds a text, so the move must also replace old content.
    target.SetAsString("old");
    target = std::move(list.Items(1));
    EXPECT_EQ(target.AsString(), "text");
    EXPECT_FALSE(list.Items(1).IsSet());
    EXPECT_EQ(list.GetJsonString(), QString(R"([null,null,"7"])"));
}

// A key that is the start of another comes first, and case counts for nothing: "ABCDB" sits
// between "abcda" and "abcdz". The last case fixes the direction of the folding: "[", "_" and "`"
// lie between "Z" and "a", and they come after "ax" and "Zx", as they do when letters compare as
// capitals.
TEST(JSONStorage, ReadMembersComeInKeyOrderWithTheFirstSpellingAndTheLastValue)
{
    const struct
    {
        const char *Name;
        const char *Text;
        const char *Expected;
    } cases[] = {
        {"keys sharing their first units", R"({"abcdz":1,"abcda":2,"abcd":3,"abc":4,"ABCDB":5})",
            R"({"abc":4,"abcd":3,"abcda":2,"ABCDB":5,"abcdz":1})"},
        {"keys that differ only after a zero unit", R"({"ab\u0000c":1,"ab":2,"ab\u0000":3,"a":4})",
            "{\"a\":4,\"ab\":2,\"ab\\u0000\":3,\"ab\\u0000c\":1}"},
        {"repeated keys in other spellings", R"({"Name":1,"b":2,"NAME":3,"a":4,"name":5})",
            R"({"a":4,"b":2,"Name":5})"},
        {"letters beside the units between the cases", R"({"_x":1,"Zx":2,"ax":3,"[x":4,"`x":5})",
            R"({"ax":3,"Zx":2,"[x":4,"_x":1,"`x":5})"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        TJSONObject object;
        object.Parse(test.Text);
        EXPECT_EQ(object.GetJsonString(), QString(test.Expected));
    }
}

TEST(JSONStorage, KeysOutliveTheTextTheyWereReadFrom)
{
    TJSONObject object;
    {
        QString text
            = QStringLiteral(R"({"a":1,"bc":2,"seven77":3,"eight888":4,"k\"q":5,)"
                             R"("rows":[{"id":1,"customer":"x"},{"id":2,"customer":"y"}]})");
        // With its own buffer, fill() below overwrites the very units that were read, so a key
        // still pointing at them would turn into "#" signs.
        text.detach();
        object.Parse(text);
        text.fill(u'#');
    }
    // Listed in key order, not in that of the text. The keys run from one to eight units, and one
    // of them holds an escape.
    const QStringList keys = {"a", "bc", "eight888", "k\"q", "rows", "seven77"};
    ASSERT_EQ(object.ItemCount(), keys.size());
    for (int i = 0; i < object.ItemCount(); ++i)
        EXPECT_EQ(object.KeyByIndex(i), keys[i]) << i;
    TJSONObject *rows = object.TryGetList("rows");
    ASSERT_NE(rows, nullptr);
    // Both rows use the same two keys, and the second row must have them in order as well.
    EXPECT_EQ(rows->Items(1).AsObject()->KeyByIndex(0), "customer");
    EXPECT_EQ(rows->Items(1).AsObject()->KeyByIndex(1), "id");
    EXPECT_EQ(object.GetJsonString(),
        QString(R"({"a":1,"bc":2,"eight888":4,"k\"q":5,"rows":[{"customer":"x","id":1},)"
                R"({"customer":"y","id":2}],"seven77":3})"));
}
