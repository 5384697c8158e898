/*
 * Pins how the PhpArrays values and arrays behave when read from and written to JSON,
 * PHP-serialized and session text, with smaller checks of the WebUtils date helpers and the
 * HashMaps pointer map. Most tests parse a literal, then read it back through typed accessors or
 * compare the text that is written out again. Several expectations record where this model answers
 * differently from TJSONObject, or from what a plain conversion would give, so a changed result
 * here means changed behaviour for callers. The tests share no state; each one builds its own
 * arrays and values.
 */
#include "HashMaps.h"
#include "PhpArrays.h"
#include "QtPrinters.h"
#include "WebUtils.h"
#include "_QOR.JSON.h"

#include <gtest/gtest.h>

#include <functional>

using namespace PhpArrays;

namespace {

// Hands back the filled array by pointer, so a test can read from the result in one expression. An
// exception from ParseJson passes through, and the unique_ptr frees the array on the way.
std::unique_ptr<TArray> Parsed(const QString &AText)
{
    auto array = std::make_unique<TArray>();
    array->ParseJson(AText);
    return array;
}

} // namespace

TEST(LegacyModel, UploadAnswer)
{
    const auto answer = Parsed(R"({"result":"ok","message":"stored","url":"http:\/\/host\/a.png",)"
                               R"("thumb":"t.png","_recno":4294967297,"ratio":3.14159})");
    EXPECT_EQ(answer->Values("result").AsString(), "ok");
    // Both sides hold the backslashes: the parser keeps an escaped slash as it was written.
    EXPECT_EQ(answer->Values("url").AsString(), R"(http:\/\/host\/a.png)");
    EXPECT_EQ(answer->Values("_recno")._Type(), PhpArrays::vtInt64);
    // 4294967297 is 2^32 + 1, so reading the 64-bit value as a 32-bit integer leaves its low half,
    // 1.
    EXPECT_EQ(answer->Values("_recno").AsInteger(), 1);
    EXPECT_EQ(answer->Values("ratio").AsString(), "3.14159");

    const auto negative = Parsed(R"({"_recno":-3})");
    // The minus sign alone turns a whole number into a float; the integer accessor still gives -3.
    EXPECT_EQ(negative->Values("_recno")._Type(), PhpArrays::vtFloat);
    EXPECT_EQ(negative->Values("_recno").AsInteger(), -3);
}

TEST(LegacyModel, DifferencesFromTheJSONModel)
{
    const struct
    {
        const char *Name;
        QString Input;
        QString LegacyCompact;
        // Empty means that TJSONObject must refuse the input with EJSONError.
        QString JsonCompact;
    } cases[] = {
        {"signed bare numbers are floats", "{a:-5,b:12,c:1-2}", R"({"a":-5,"b":12,"c":0})",
            R"({"a":-5,"b":12,"c":0})"},
        {"a 64-bit bare number", "{a:9223372036854775807}", R"({"a":9223372036854775807})",
            R"({"a":9223372036854775807})"},
        {"Cyrillic byte-order mark", QString::fromUtf16(u"\u043F\u00BB\u0457{\"a\":1}"),
            R"({"a":1})", ""},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        EXPECT_EQ(Parsed(test.Input)->GetJsonString(), test.LegacyCompact);
        if (test.JsonCompact.isEmpty()) {
            EXPECT_THROW(TJSONObject().Parse(test.Input), EJSONError);
        } else {
            // A new object for each case, so nothing parsed earlier can show up in the text.
            TJSONObject object;
            object.Parse(test.Input);
            EXPECT_EQ(object.GetJsonString(), test.JsonCompact);
        }
    }
    EXPECT_EQ(Parsed("{a:-5}")->Values("a")._Type(), PhpArrays::vtFloat);
    // A minus inside the text also makes it a float. As 1-2 is no number, its value becomes 0,
    // which is what the table above expects for "c".
    EXPECT_EQ(Parsed("{a:1-2}")->Values("a")._Type(), PhpArrays::vtFloat);
}

TEST(LegacyModel, TextsThatAreNoJSONLeaveTheArrayEmpty)
{
    for (const QString &text : {QString(), QString("no json"), QString("// c\n{\"a\":1}")}) {
        const auto array = Parsed(text);
        // Checked before the reads below, because Values also accepts a key that is absent; the
        // container test uses it to add entries.
        EXPECT_TRUE(array->IsEmpty()) << text.toStdString();
        EXPECT_EQ(array->Values("result").AsString(), "");
        EXPECT_EQ(array->Values("_recno").AsInteger(), 0);
    }
}

TEST(LegacyModel, ParseErrorsArePlainExceptions)
{
    // 600 opening braces fail at the second one, where a key has to stand. 600 opening brackets
    // are valid nesting, so they run on until the depth limit of 512 stops them.
    const struct
    {
        QString Input;
        QString Message;
    } cases[] = {
        {R"({"a" 1})", R"(Parsing error, invalid char "1")"},
        {"[#]", R"(Invalid character found "#".)"},
        {"[1;2]", R"(Invalid character found ";".)"},
        {R"({"a":1 "b":2})", R"(Invalid character found """.)"},
        {R"({"a":1)", R"(Parsing error, invalid char "")"},
        {QString(600, u'{'), "Parsing error, invalid char \"{\""},
        {QString(600, u'['), "Parsing error, nesting deeper than 512 levels"},
    };
    for (const auto &test : cases) {
        TArray array;
        try {
            array.ParseJson(test.Input);
            ADD_FAILURE() << "no error for " << test.Input.toStdString();
        } catch (const EJSONError &) {
            // This handler has to come before the one for Exception, or an EJSONError with the
            // right message could pass as a plain exception.
            ADD_FAILURE() << "EJSONError for " << test.Input.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), test.Message) << test.Input.toStdString();
        }
    }
}

TEST(LegacyModel, ConversionsThatDiffer)
{
    TValue value;
    value.SetAsString("12:30:00");
    // A time without a date does not fit, and the answer is then 2000-01-01 at midnight. The month
    // 13 below ends at the same fallback.
    EXPECT_DOUBLE_EQ(value.AsTime(), EncodeDate(2000, 1, 1));
    value.SetAsString("2024-05-06 07:08:09");
    // AsTime keeps the date part as well, while AsDate on the same text drops the time.
    EXPECT_DOUBLE_EQ(value.AsTime(), EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9, 0));
    EXPECT_DOUBLE_EQ(value.AsDate(), EncodeDate(2024, 5, 6));
    value.SetAsString("2024-13-01");
    EXPECT_DOUBLE_EQ(value.AsDate(), EncodeDate(2000, 1, 1));
    value.SetAsString("3000000000");
    EXPECT_EQ(value.AsInt64(), 3000000000LL);
    // The number is above 2147483647. From a string the result is 0, not the low 32 bits as with a
    // parsed 64-bit value.
    EXPECT_EQ(value.AsInteger(), 0);
    // The words are not interpreted: even "false" and "0" count as true.
    for (const char *text : {"true", "false", "0"}) {
        value.SetAsString(text);
        EXPECT_TRUE(value.AsBoolean()) << text;
    }
    value.SetAsFloat(2);
    EXPECT_EQ(value.AsString(), "2");
    value.SetAsDateTime(EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0));
    EXPECT_EQ(value.AsString(), "2001-02-03 04:05:06");
    EXPECT_EQ(value.GetJsonString(), R"("2001-02-03 04:05:06")");
}

TEST(LegacyModel, ContainerOperations)
{
    TArray array;
    array.Values("b").SetAsInteger(1);
    array.Values("A").SetAsInteger(2);
    // "a" finds the entry "A", so the count stays 2, the first spelling stays and the value
    // becomes 3. "A" has index 0 although "b" was added first.
    array.Values("a").SetAsInteger(3);
    EXPECT_EQ(array.Count(), 2);
    EXPECT_EQ(array.KeyByIndex(0), "A");
    // Deleting an absent key is allowed and changes nothing, unlike DeleteItem below, which throws
    // for an index out of range.
    array.DeleteKey("absent");
    array.DeleteKey("B");
    EXPECT_EQ(array.GetJsonString(), R"({"A":3})");

    TValue holder;
    TArray &list = holder.MakeAsList();
    list.Add().SetAsString("x");
    list.Add().SetAsString("y");
    list.DeleteItem(0);
    EXPECT_EQ(list.GetJsonString(), R"(["y"])");
    EXPECT_THROW(list.DeleteItem(3), Exception);
    // The list ends up empty but its values stay alive in the returned container, so they can
    // still be read.
    const auto values = list.ClearNoFree();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->AsString(), "y");
    EXPECT_TRUE(list.IsEmpty());

    // The kind of an array outlives its contents: list was emptied above and still refuses access
    // by key, just as array refuses access by index.
    const struct
    {
        std::function<void()> Call;
        QString Message;
    } errors[] = {
        {[&] { list.Values("k"); }, "TArray is initialized as list not as array."},
        {[&] { array.Items(0); }, "TArray is initialized as array not as list."},
    };
    for (const auto &test : errors) {
        try {
            test.Call();
            ADD_FAILURE();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), test.Message);
        }
    }

    TArray copy;
    copy.Assign(array);
    copy.Values("A").SetAsString("changed");
    // Assign copies the values themselves, so the change made to the copy does not reach the
    // source.
    EXPECT_EQ(array.Values("A").AsInteger(), 3);
    copy.Values("inner").Values("x").SetAsInteger(1);
    // The source lies inside the target. Assign has to secure the new contents before it lets go
    // of the old ones, or it would read from a freed array.
    copy.Assign(*copy.Values("inner").AsArray());
    EXPECT_EQ(copy.GetJsonString(), R"({"x":1})");
}

TEST(LegacyModel, PrettyWriterGroupsScalarsArraysAndLists)
{
    const auto array = Parsed(R"({"z":1,"l":[1,{"k":2},[3],"s"],"o":{"e":[]},"a":"x","m":[]})");
    // Scalars come first, then arrays, then lists, each group sorted by key: a and z, then o, then
    // l and m. Inside the list "s" moves ahead of the object for the same reason, and numbers in a
    // list are written as strings.
    const QString expected = "{\r\n"
                             "  \"a\": \"x\",\r\n"
                             "  \"z\": 1,\r\n"
                             "  \"o\":\r\n"
                             "  {\r\n"
                             "    \"e\": []\r\n"
                             "  },\r\n"
                             "  \"l\":\r\n"
                             "  [\r\n"
                             "    \"1\",\r\n"
                             "    \"s\",\r\n"
                             "    {\r\n"
                             "      \"k\": 2\r\n"
                             "    },\r\n"
                             "    [\"3\"]\r\n"
                             "  ],\r\n"
                             "  \"m\": []\r\n"
                             "}\r\n";
    EXPECT_EQ(array->GetJsonString(true), expected);
    EXPECT_EQ(TArray(true).GetJsonString(true), "[]\r\n");
    EXPECT_EQ(TArray(false).GetJsonString(true), "{}\r\n");
    // The compact writer does not tell an empty list from an empty array, while the indented one
    // does.
    EXPECT_EQ(TArray(true).GetJsonString(), "{}");
}

TEST(LegacyModel, PhpFormsAndTheirErrors)
{
    const auto array = Parsed(R"({"b":true,"a":[1,{"x":null}],"s":"q"})");
    const QString php = array->PhpSerialize();
    // Keys come out sorted, and the 1 in the list is written as the string s:1:"1", while the
    // boolean and the null keep their own forms.
    EXPECT_EQ(
        php, R"(a:3:{s:1:"a";a:2:{i:0;s:1:"1";i:1;a:1:{s:1:"x";N;}}s:1:"b";b:1;s:1:"s";s:1:"q";})");
    TArray back;
    EXPECT_TRUE(back.PhpUnserialize(php));
    EXPECT_EQ(back.GetJsonString(), array->GetJsonString());
    // Keys 0 and 1 are recognised as a list again on the way back.
    EXPECT_NE(back.Values("a").AsList(), nullptr);

    TArray session;
    EXPECT_TRUE(session.SessionUnserialize(R"(n|i:5;t|s:2:"hi";)"));
    EXPECT_EQ(session.SessionSerialize(), R"(n|i:5;t|s:2:"hi";)");

    TValue value;
    try {
        value.PhpUnserialize("q;");
        ADD_FAILURE();
    } catch (const EParsingException &e) {
        // The caret marks where reading stopped: here before the first character, in the next case
        // after the last one, because the text ends too early.
        EXPECT_EQ(e.Message(), "Unsupported value type unserialization: ...^q;...");
    }
    try {
        back.PhpUnserialize("a:1:{i:0");
        ADD_FAILURE();
    } catch (const EParsingException &e) {
        EXPECT_EQ(e.Message(), "Unaligned parsing: ...a:1:{i:0^... a:1:{i:0");
    }
}

TEST(LegacyModel, WebUtilsDateTexts)
{
    using namespace WebUtils;
    // Stands for a text that cannot be read, so a real 2000-01-01 looks the same to the caller.
    const TDateTime empty = EncodeDate(2000, 1, 1);
    EXPECT_DOUBLE_EQ(CommonFormatToDateTime("2024-05-06 07:08:09"),
        EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9, 0));
    EXPECT_DOUBLE_EQ(CommonFormatToDateTime("2024-05-06"), EncodeDate(2024, 5, 6));
    EXPECT_DOUBLE_EQ(CommonFormatToDateTime(""), empty);
    // An hour of 25 rejects the whole text; the valid date in front of it is not kept.
    EXPECT_DOUBLE_EQ(CommonFormatToDateTime("2024-05-06 25:00:00"), empty);
    // The unknown year is taken as 2000, a leap year, so 29 February exists. In 2023 it does not.
    EXPECT_DOUBLE_EQ(CommonFormatToDate("xxxx-02-29"), EncodeDate(2000, 2, 29));
    EXPECT_DOUBLE_EQ(CommonFormatToDate("2023-02-29"), empty);
    const TDateTime moment = EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 0);
    EXPECT_EQ(DateTimeToCommonFormat(moment), "1999-12-31 23:59:59");
    EXPECT_EQ(DateToCommonFormat(moment), "1999-12-31");
    EXPECT_EQ(TimeToCommonFormat(moment), "23:59:59");
    EXPECT_EQ(IfThenStr(true, "a", "b"), "a");
    EXPECT_EQ(IfThenStr(false, "a", "b"), "b");
}

TEST(LegacyModel, HashMapsComparesWithoutRegardToCase)
{
    int a = 1, b = 2;
    HashMaps::TPointerMap map;
    map.SetValue("Key", &a);
    // Finds the entry "Key" and replaces its pointer; the spelling of the first call remains.
    map.AddOrUpdate("KEY", &b);
    ASSERT_EQ(map.Count(), 1);
    EXPECT_EQ(map.KeyByIndex(0), "Key");
    EXPECT_EQ(map.Values("key"), &b);
    HashMaps::TPointerMap copy;
    copy.Assign(&map);
    // Assign copies the pointers, not what they point to, so both maps refer to the same int.
    EXPECT_EQ(copy.ValueByIndex(0), &b);
}
