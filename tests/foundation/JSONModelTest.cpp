/*
 * Checks JSON values, the objects and lists that contain them, and the helpers that write variants
 * into an object. A value has one kind at a time: setters and converting calls such as Values,
 * Add, ToObject and ToList change it, while getters convert what is stored. A container is either
 * an object, with sorted keys that ignore case, or a list, and some calls switch it from one to
 * the other. Many tests compare the JSON text, which shows structure, order and content at once.
 */
#include "QtPrinters.h"
#include "_QOR.JSON.h"

#include "rtl/Classes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Adds the day count and the fraction of a day; with the time left out the result is midnight.
TDateTime DateTime(int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0, int ASecond = 0)
{
    return EncodeDate(AYear, AMonth, ADay) + EncodeTime(AHour, AMinute, ASecond, 0);
}

// Texts convert to dates by fixed positions with defaults for fields that are no numbers, so
// "42" is the year 42 and "false" 2000-01-01.
struct Conversion
{
    const char *Name;
    // Brings a fresh value to the kind under test; the other fields are what each getter must then
    // return.
    std::function<void(TJSONValue &)> Set;
    QString AsString;
    int32_t AsInteger;
    int64_t AsInt64;
    double AsFloat;
    bool AsBoolean;
    TDateTime AsDateTime;
};

} // namespace

TEST(JSONValue, ConversionTable)
{
    const TDateTime moment = DateTime(2024, 5, 6, 7, 8, 9);
    const int64_t momentUnix = 1714979289; // 2024-05-06 07:08:09 UTC
    // For a 64-bit integer the date is Unix time in days: 86400 / 86400 + 25569 = 25570, which is
    // 1970-01-02. A float is taken as the day count itself.
    const Conversion cases[] = {
        {"unassigned", [](TJSONValue &) {}, "", 0, 0, 0, false, 0},
        {"integer", [](TJSONValue &v) { v.SetAsInteger(-7); }, "-7", -7, -7, -7, true, 0},
        {"integer 0", [](TJSONValue &v) { v.SetAsInteger(0); }, "0", 0, 0, 0, false, 0},
        {"int64 2^32+1", [](TJSONValue &v) { v.SetAsInt64(4294967297LL); }, "4294967297", 1,
            4294967297LL, 4294967297.0, true, 25569 + 4294967297.0 / 86400},
        {"int64 86400", [](TJSONValue &v) { v.SetAsInt64(86400); }, "86400", 86400, 86400, 86400,
            true, DateTime(1970, 1, 2)},
        {"text integer", [](TJSONValue &v) { v.SetAsString("42"); }, "42", 42, 42, 42, true,
            EncodeDate(42, 1, 1)},
        {"text 64-bit", [](TJSONValue &v) { v.SetAsString("3000000000"); }, "3000000000", 0,
            3000000000LL, 3e9, true, 0},
        {"text hex", [](TJSONValue &v) { v.SetAsString("$1F"); }, "$1F", 31, 31, 0, true,
            EncodeDate(31, 1, 1)},
        {"text float", [](TJSONValue &v) { v.SetAsString("2.5e1"); }, "2.5e1", 0, 0, 25, true,
            EncodeDate(2000, 1, 1)},
        {"text false", [](TJSONValue &v) { v.SetAsString("false"); }, "false", 0, 0, 0, true,
            EncodeDate(2000, 1, 1)},
        {"text 0", [](TJSONValue &v) { v.SetAsString("0"); }, "0", 0, 0, 0, true, 0},
        {"empty text", [](TJSONValue &v) { v.SetAsString(""); }, "", 0, 0, 0, false, 0},
        {"text date-time", [](TJSONValue &v) { v.SetAsString("2024-05-06 07:08:09"); },
            "2024-05-06 07:08:09", 0, 0, 0, true, moment},
        {"naked text", [](TJSONValue &v) { v.SetAsNakedString("12"); }, "12", 12, 12, 12, true,
            EncodeDate(12, 1, 1)},
        {"float -2.7", [](TJSONValue &v) { v.SetAsFloat(-2.7); }, "-2.7", -2, -2, -2.7, true, -2.7},
        {"float beyond 32 bits", [](TJSONValue &v) { v.SetAsFloat(3e9); }, "3000000000", INT32_MAX,
            3000000000LL, 3e9, true, 3e9},
        {"float below 32 bits", [](TJSONValue &v) { v.SetAsFloat(-3e9); }, "-3000000000", INT32_MIN,
            -3000000000LL, -3e9, true, -3e9},
        {"float pi", [](TJSONValue &v) { v.SetAsFloat(3.14159); }, "3.14159", 3, 3, 3.14159, true,
            3.14159},
        {"float 2", [](TJSONValue &v) { v.SetAsFloat(2); }, "2", 2, 2, 2, true, 2},
        {"float 0", [](TJSONValue &v) { v.SetAsFloat(0); }, "0", 0, 0, 0, false, 0},
        {"money", [](TJSONValue &v) { v.SetAsFloat(1234567.89); }, "1234567.89", 1234567, 1234567,
            1234567.89, true, 1234567.89},
        {"true", [](TJSONValue &v) { v.SetAsBoolean(true); }, "true", 1, 1, 1, true, 0},
        {"false", [](TJSONValue &v) { v.SetAsBoolean(false); }, "false", 0, 0, 0, false, 0},
        {"time", [](TJSONValue &v) { v.SetAsTime(EncodeTime(7, 8, 9, 0)); }, "07:08:09", 0, 0,
            EncodeTime(7, 8, 9, 0), true, EncodeTime(7, 8, 9, 0)},
        {"date", [](TJSONValue &v) { v.SetAsDate(EncodeDate(2024, 2, 29)); }, "2024-02-29", 0,
            1709164800, EncodeDate(2024, 2, 29), true, EncodeDate(2024, 2, 29)},
        {"date-time", [moment](TJSONValue &v) { v.SetAsDateTime(moment); }, "2024-05-06 07:08:09",
            0, momentUnix, moment, true, moment},
        {"object", [](TJSONValue &v) { v.ToObject().Values("a").SetAsInteger(1); }, "", 0, 0, 0,
            true, 0},
        {"list", [](TJSONValue &v) { v.ToList(); }, "", 0, 0, 0, true, 0},
    };
    for (const Conversion &test : cases) {
        // A new value per row, so no kind is left over from the row before.
        TJSONValue value;
        test.Set(value);
        SCOPED_TRACE(test.Name);
        EXPECT_EQ(value.AsString(), test.AsString);
        EXPECT_EQ(value.AsNakedString(), test.AsString);
        // Narrowing depends on the kind. The 64-bit 4294967297 keeps its low 32 bits and gives 1,
        // the float 3e9 stops at INT32_MAX, and the text "3000000000" gives 0. Fractions are cut
        // toward zero, so -2.7 gives -2. Dates give 0.
        EXPECT_EQ(value.AsInteger(), test.AsInteger);
        // Dates and date-times give Unix seconds, but a time alone gives 0. Text must be an
        // integer: "$1F" is read as hexadecimal 31, while "2.5e1" gives 0 here and 25 only as a
        // float.
        EXPECT_EQ(value.AsInt64(), test.AsInt64);
        EXPECT_DOUBLE_EQ(value.AsFloat(), test.AsFloat);
        // Text is true when it isn't empty, so even "false" and "0" are true. Numbers are true
        // unless zero, and objects and lists are true.
        EXPECT_EQ(value.AsBoolean(), test.AsBoolean);
        // The tolerance is in days, about 0.09 milliseconds, which absorbs the rounding of day
        // fractions.
        EXPECT_NEAR(value.AsDateTime(), test.AsDateTime, 1e-9);
    }
}

TEST(JSONValue, TextsOfNanAndInfinityAreMalformedNumbersThatGiveZero)
{
    // Common number parsers accept these words, yet JSON has no such numbers. A NaN would fail the
    // comparison below, as it equals nothing.
    for (const char *text : {"nan", "NAN", "-nan", "inf", "+inf", "-inf", "infinity", "INFINITY"}) {
        TJSONValue value;
        value.SetAsString(text);
        EXPECT_EQ(value.AsFloat(), 0.0) << text;
    }
}

TEST(JSONValue, DateKindsAndTheirTexts)
{
    TJSONValue value;
    value.SetAsString("2024-05-06 07:08:09");
    // From text, each getter takes only its own part: AsDate drops the time and AsTime the date.
    EXPECT_DOUBLE_EQ(value.AsDate(), EncodeDate(2024, 5, 6));
    EXPECT_NEAR(value.AsTime(), EncodeTime(7, 8, 9, 0), 1e-9);
    value.SetAsString("07:08");
    EXPECT_NEAR(value.AsTime(), EncodeTime(7, 8, 0, 0), 1e-9);
    // A day that doesn't exist gives 0 and doesn't roll over into March.
    value.SetAsString("2024-02-30");
    EXPECT_EQ(value.AsDate(), 0);
    // Missing month and day count as 1.
    value.SetAsString("2024");
    EXPECT_EQ(value.AsDate(), EncodeDate(2024, 1, 1));
    // A date-time keeps both parts whichever date getter reads it.
    const TDateTime moment = DateTime(2020, 1, 2, 12, 0, 0);
    value.SetAsDateTime(moment);
    EXPECT_DOUBLE_EQ(value.AsDate(), moment);
    EXPECT_DOUBLE_EQ(value.AsTime(), moment);
    // Changing among the date kinds keeps the number.
    value.SetAsDate(value.AsDateTime());
    EXPECT_EQ(value._Type(), vtDate);
    EXPECT_DOUBLE_EQ(value.AsDateTime(), moment);
    // The kind decides the text: the half day is still in the number but isn't written.
    EXPECT_EQ(value.AsString(), "2020-01-02");
    // A 32-bit integer is never read as Unix time.
    value.SetAsInteger(86400);
    // The same 86400 stored as a 64-bit integer would give 1970-01-02.
    EXPECT_EQ(value.AsDateTime(), 0);
}

TEST(JSONValue, ConvertingOperationsReplaceTheContent)
{
    TJSONValue value;
    value.SetAsString("text");
    // Values needs an object, so the text is dropped and an empty object takes its place.
    value.Values("a").SetAsInteger(1);
    EXPECT_EQ(value._Type(), vtObject);
    EXPECT_EQ(value.AsString(), "");
    ASSERT_NE(value.AsObject(), nullptr);
    EXPECT_EQ(value.AsList(), nullptr);
    // On a value that is already an object, ToObject hands back the same one with its content.
    EXPECT_EQ(&value.ToObject(), value.AsObject());

    // Add needs a list, so the object with "a" is lost and the count starts at 1.
    value.Add().SetAsString("x");
    EXPECT_EQ(value._Type(), vtList);
    EXPECT_EQ(value.AsList()->ItemCount(), 1);
    EXPECT_EQ(value.Items(0).AsString(), "x");
    // Items only reads: an index past the end raises instead of adding an item.
    EXPECT_THROW(value.Items(1), EListError);

    value.Clear();
    EXPECT_FALSE(value.IsSet());
    EXPECT_EQ(value.AsObject(), nullptr);
}

TEST(JSONValue, AssignCopiesDeeply)
{
    TJSONValue source;
    source.Values("list").Add().SetAsInteger(1);
    source.Values("name").SetAsString("a");
    TJSONValue copy;
    copy.Assign(source);
    // A shared list would show the 2 in the source as well.
    copy.Values("list").Add().SetAsInteger(2);
    copy.Values("name").SetAsString("b");
    EXPECT_EQ(source.AsObject()->GetJsonString(), R"({"list":[1],"name":"a"})");
    EXPECT_EQ(copy.AsObject()->GetJsonString(), R"({"list":[1,2],"name":"b"})");

    TJSONValue date;
    // A quarter of a day, hence 06:00:00. Assigning it replaces the object in the copy and brings
    // the kind along.
    date.SetAsTime(0.25);
    copy.Assign(date);
    EXPECT_EQ(copy._Type(), vtTime);
    EXPECT_EQ(copy.AsString(), "06:00:00");
}

TEST(JSONObject, ValuesAddsAnAbsentMemberAndExistsDoesNot)
{
    TJSONObject object;
    object.Values("a").SetAsInteger(1);
    EXPECT_FALSE(object.Exists("x"));
    EXPECT_EQ(object.TryGetObject("x"), nullptr);
    EXPECT_EQ(object.TryGetList("x"), nullptr);
    QString text = "untouched";
    // On an absent key the output variable keeps its content, so a caller can preset a default.
    EXPECT_FALSE(object.ReadString("x", text));
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(object.ItemCount(), 1);

    // Even a mere look through Values adds the member, which is then written as null. Exists, the
    // TryGet calls and the Read calls leave the object as it is.
    EXPECT_FALSE(object.Values("x").IsSet());
    EXPECT_EQ(object.ItemCount(), 2);
    EXPECT_EQ(object.GetJsonString(), R"({"a":1,"x":null})");
}

TEST(JSONObject, KeysKeepTheirFirstSpelling)
{
    TJSONObject object;
    object.Values("Name").SetAsString("first");
    object.Values("NAME").SetAsString("second");
    ASSERT_EQ(object.ItemCount(), 1);
    EXPECT_EQ(object.KeyByIndex(0), "Name");
    EXPECT_EQ(object.ValueByIndex(0).AsString(), "second");
    EXPECT_TRUE(object.Exists("name"));
    int32_t number = 0;
    object.Values("n").SetAsString("12");
    // The stored text "12" is converted, so the result says that the key exists, not that the
    // member was a number.
    EXPECT_TRUE(object.ReadInteger("N", number));
    EXPECT_EQ(number, 12);
}

TEST(JSONObject, TryGetAnswersOnlyForTheMatchingKind)
{
    TJSONObject object;
    object.Values("o").ToObject();
    object.Values("l").ToList();
    object.Values("s").SetAsString("x");
    EXPECT_NE(object.TryGetObject("o"), nullptr);
    // Null means either an absent key or a member of another kind.
    EXPECT_EQ(object.TryGetObject("l"), nullptr);
    EXPECT_NE(object.TryGetList("L"), nullptr);
    EXPECT_EQ(object.TryGetList("s"), nullptr);
}

TEST(JSONObject, ListAndObjectAccessErrors)
{
    // The argument true makes the container a list from the start.
    TJSONObject list(true);
    list.Add().SetAsInteger(1);
    // Using the wrong shape raises EJSONError; a wrong index in the right shape raises EListError,
    // as checked further down.
    const struct
    {
        std::function<void()> Call;
        QString Message;
    } cases[] = {
        {[&] { list.Values("a"); }, "TJSONObject is initialized as list not as object."},
        {[&] { list.KeyByIndex(0); }, "TJSONObject is initialized as list not as object."},
        {[] { TJSONObject().Items(0); }, "TJSONObject is initialized as object not as list."},
    };
    for (const auto &test : cases) {
        try {
            test.Call();
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << test.Message.toStdString();
        } catch (const EJSONError &e) {
            EXPECT_EQ(e.Message(), test.Message);
        }
    }
    // Unlike Values, these answer for a list without raising.
    EXPECT_FALSE(list.Exists("a"));
    EXPECT_EQ(list.TryGetObject("a"), nullptr);
    EXPECT_THROW(list.Items(1), EListError);
    EXPECT_THROW(list.Items(-1), EListError);
    EXPECT_THROW(TJSONObject().KeyByIndex(0), EListError);
}

TEST(JSONObject, AddTurnsAnObjectIntoAList)
{
    TJSONObject object;
    object.Values("a").SetAsInteger(1);
    object.Values("b").SetAsInteger(2);
    // Both members are dropped in the change, so the new, still unset item is the only one.
    TJSONValue &item = object.Add();
    EXPECT_TRUE(object.IsList());
    EXPECT_EQ(object.ItemCount(), 1);
    EXPECT_FALSE(item.IsSet());
    EXPECT_FALSE(object.HasComplexList());
    // An unset item doesn't make the list complex; one object in it does.
    object.Add().ToObject();
    EXPECT_TRUE(object.HasComplexList());

    // Drops both items, as Add dropped the members before.
    object.ChangeToObject();
    EXPECT_FALSE(object.IsList());
    EXPECT_TRUE(object.IsEmpty());
}

TEST(JSONObject, AssignAndCreateObjectCopyDeeply)
{
    TJSONObject list(true);
    list.Add().Values("k").SetAsString("v");
    list.Add().SetAsFloat(1.5);
    const auto copy = JSONCreateObject(&list);
    EXPECT_TRUE(copy->IsList());
    // Changes an object nested in the copy; the source's "v" shows that nested parts were copied
    // too.
    copy->Items(0).Values("k").SetAsString("changed");
    EXPECT_EQ(list.GetJsonString(), R"([{"k":"v"},1.5])");
    EXPECT_EQ(copy->GetJsonString(), R"([{"k":"changed"},1.5])");

    TJSONObject object;
    object.Values("x").SetAsInteger(1);
    // The target takes on the shape of the source as well as its content.
    list.Assign(object);
    EXPECT_FALSE(list.IsList());
    EXPECT_EQ(list.GetJsonString(), R"({"x":1})");
    EXPECT_FALSE(JSONCreateObject()->IsList());

    // A container may take a copy of one of its own parts.
    TJSONObject tree;
    tree.Values("inner").Values("x").SetAsInteger(1);
    tree.Values("other").SetAsString("gone");
    // The source lies inside the content being replaced, so it must be copied or detached before
    // the old members go. Otherwise "x" would be lost together with "other".
    tree.Assign(*tree.TryGetObject("inner"));
    EXPECT_EQ(tree.GetJsonString(), R"({"x":1})");
}

TEST(JSONSetField, VariantKinds)
{
    TJSONObject object;
    // An empty root name puts the member directly into the object.
    JSONSetField(object, "", "i", QVariant(5));
    JSONSetField(object, "", "s", QVariant(short(-3)));
    JSONSetField(object, "", "u", QVariant(uint(4000000000U)));
    JSONSetField(object, "", "l", QVariant(qlonglong(1) << 40));
    JSONSetField(object, "", "f", QVariant(2.5));
    JSONSetField(object, "", "g", QVariant(0.5f));
    JSONSetField(object, "", "t", QVariant(QString("x\"y")));
    JSONSetField(object, "", "b", QVariant(QByteArray("bytes")));
    // Integers of each width and sign used here become 64-bit, so 4000000000, too large for a
    // signed 32-bit number, keeps its value.
    for (const char *key : {"i", "s", "u", "l"})
        EXPECT_EQ(object.Values(key)._Type(), vtInt64) << key;
    EXPECT_EQ(object.Values("f")._Type(), vtFloat);
    EXPECT_EQ(object.Values("t")._Type(), vtString);
    // Members come out sorted by key, not in the order of the calls. The byte array is written as
    // text and the quote is escaped.
    EXPECT_EQ(object.GetJsonString(),
        R"({"b":"bytes","f":2.5,"g":0.5,"i":5,"l":1099511627776,"s":-3,"t":"x\"y","u":4000000000})");
}

TEST(JSONSetField, RootMemberBecomesAnObject)
{
    TJSONObject object;
    object.Values("properties").SetAsString("text");
    // The text under "properties" gives way to an object; the next call finds that object and adds
    // to it, so "x" stays.
    JSONSetField(object, "properties", "x", QVariant(1));
    JSONSetField(object, "properties", "y", QVariant("two"));
    EXPECT_EQ(object.GetJsonString(), R"({"properties":{"x":1,"y":"two"}})");
}

TEST(JSONSetField, UnsupportedKindsRaiseThePlainException)
{
    // The numbers in the messages aren't Qt's type ids, where a bool is 1 and a date is 14.
    const struct
    {
        QVariant Value;
        const char *Message;
    } cases[] = {
        {QVariant(true), "Unsupported value type of param p: 11"},
        {QVariant(), "Unsupported value type of param p: 0"},
        {QVariant(QDate(2024, 1, 1)), "Unsupported value type of param p: 7"},
    };
    for (const auto &test : cases) {
        TJSONObject object;
        try {
            JSONSetField(object, "", "p", test.Value);
            ADD_FAILURE() << test.Message;
        } catch (const EJSONError &) {
            // Stands above the general handler because handlers are tried in order, and this one
            // tells the two types apart.
            ADD_FAILURE() << "EJSONError instead of the plain exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), test.Message);
        }
        // The failed call leaves no empty member "p" behind.
        EXPECT_TRUE(object.IsEmpty());
    }
}

TEST(JSONSetField, PairsInOrderKeepWhatWasSetBeforeAFailure)
{
    TJSONObject object;
    // Pairs are applied one by one: "a" and "b" are set, the bool in "c" raises, and "d" is never
    // reached. What was set before stays.
    const TQorPairs pairs
        = {{"a", QVariant(1)}, {"b", QVariant("x")}, {"c", QVariant(true)}, {"d", QVariant(2)}};
    EXPECT_THROW(JSONSetFields(object, "params", pairs), Exception);
    EXPECT_EQ(object.GetJsonString(), R"({"params":{"a":1,"b":"x"}})");
}
