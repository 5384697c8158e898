/*
 * Checks how values in a control's JSON are selected by name and converted to typed results, and
 * what is raised when they do not fit. Most cases go through the ControlItem fixture, which parses
 * an item, puts a control reader over it and reads from its Properties, Events or Root. A value
 * has to be selected with Get before an As call can convert it, whereas Read and Bind take the
 * name themselves. Outcome and Readings turn results and errors into text, so that tables of cases
 * can compare both alike. The last tests cover a reader without JSON and the visibility and
 * alignment conversions.
 */
#include "ORV.Readers.JSON.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// "Class: message" of what a reading raised, so that cases can name kind and text at once.
QString Outcome(const std::function<QString()> &AReading)
{
    // Handlers are tried from top to bottom, so a kind derived from EQorError must stand above it
    // to keep its own prefix. Exceptions of other kinds pass through and fail the calling test.
    try {
        return AReading();
    } catch (const EReaderError &E) {
        return "EReaderError: " + E.Message();
    } catch (const EConvertError &E) {
        return "EConvertError: " + E.Message();
    } catch (const EQorError &E) {
        return "EQorError: " + E.Message();
    }
}

QString StylesText(TFontStyles AStyles)
{
    // Names are added in this fixed order, whatever the order of the words that were read. An
    // empty set gives "[]".
    QStringList names;
    if (AStyles.Contains(fsBold))
        names << "bold";
    if (AStyles.Contains(fsItalic))
        names << "italic";
    if (AStyles.Contains(fsUnderline))
        names << "underline";
    if (AStyles.Contains(fsStrikeOut))
        names << "strikeout";
    return "[" + names.join(',') + "]";
}

QString ListText(const QStringList &AList)
{
    // The leading count tells an empty list, "0:", from a list holding one empty string, "1:",
    // which would look the same when joined.
    return QString::number(AList.size()) + ":" + AList.join('|');
}

// Each typed reading of the selected value, rendered as text.
const std::map<QString, std::function<QString(const TQorValueReader &)>> &Readings()
{
    // Built once, on the first call. The keys are the reading names used in the case tables; an
    // unknown key makes at() throw std::out_of_range, which Outcome does not catch. The four list
    // entries differ in splitting: for "a; b;;c", asis keeps blanks and empty parts, lines trims
    // but keeps the empty part, and values trims and drops it.
    static const std::map<QString, std::function<QString(const TQorValueReader &)>> readings = {
        {"bool", [](const TQorValueReader &R) { return QString(R.AsBoolean() ? "T" : "F"); }},
        {"int", [](const TQorValueReader &R) { return QString::number(R.AsInteger()); }},
        {"float", [](const TQorValueReader &R) { return FloatToStr(R.AsFloat()); }},
        {"string", [](const TQorValueReader &R) { return R.AsString(); }},
        {"color", [](const TQorValueReader &R) { return IntToHex(R.AsColor(), 8); }},
        {"date", [](const TQorValueReader &R) { return FloatToStr(R.AsDate()); }},
        {"datetime", [](const TQorValueReader &R) { return FloatToStr(R.AsDateTime()); }},
        {"time", [](const TQorValueReader &R) { return FloatToStr(R.AsTime()); }},
        {"font", [](const TQorValueReader &R) { return StylesText(R.AsFontStyle()); }},
        {"asis", [](const TQorValueReader &R) { return ListText(R.AsList(List_AsIs)); }},
        {"lines", [](const TQorValueReader &R) { return ListText(R.AsList(List_Lines)); }},
        {"values", [](const TQorValueReader &R) { return ListText(R.AsList(List_Values)); }},
        {"pipes", [](const TQorValueReader &R) { return ListText(R.AsList("|", List_Lines)); }},
        {"vis", [](const TQorValueReader &R) { return QString::number(R.AsVisibility()); }},
    };
    return readings;
}

// A control item parsed from JSON text, with a control reader over it.
class ControlItem : public ::testing::Test
{
protected:
    // May be called repeatedly in one test. Each call replaces the reader, so take the references
    // from Properties, Events or Root again afterwards. The reader has to be created after
    // parsing, because its construction adds objects to the item.
    void Load(const QString &AJson)
    {
        FItem.Parse(AJson);
        FReader = std::make_unique<TJSONControlReader>(&FItem);
    }
    // Reads the property "v" (given as JSON text) the way AReading names.
    QString ReadValue(const QString &AValueJson, const QString &AReading)
    {
        // The value is inserted as raw JSON, so a text must bring its own quotes: "120" in quotes
        // tests a string, 120 without them a number.
        Load("{\"properties\": {\"v\": " + AValueJson + "}}");
        TQorValueReader &properties = FReader->Properties();
        // A JSON null counts as not found and ends here, before any conversion is tried.
        if (!properties.Get("v"))
            return "absent";
        return Outcome([&] { return Readings().at(AReading)(properties); });
    }

    // Declared before the reader, which points to it; members are destroyed in reverse order, so
    // the item outlives its reader.
    TJSONObject FItem;
    std::unique_ptr<TJSONControlReader> FReader;
};

TEST_F(ControlItem, TypedReadingsAndTheirErrors)
{
    // Here value is JSON text, reading is a key of Readings and expected is the converted text or
    // the "Class: message" form from Outcome.
    struct Case
    {
        QString value;
        QString reading;
        QString expected;
    };
    // Dates are numbers of days with the time as a fraction, so noon adds 0.5. The expected texts
    // use FloatToStr because the readings are rendered the same way.
    const QString march15 = FloatToStr(EncodeDate(2024, 3, 15));
    const QString march15Noon = FloatToStr(EncodeDate(2024, 3, 15) + 0.5);
    // The kind of the JSON value matters as well as its amount: 1.0 is a float and is refused as a
    // boolean, integer or visibility, though the message prints it as 1. Integers beyond 32 bits
    // are refused, not cut off, so 4294967297 does not become 1. Colours accept signed and
    // unsigned forms of the same bits: -16776961 plus 4294967296 is 4278190335, or FF0000FF.
    // Visibility numbers are shifted against the results: -1 gives 1 (disabled), 0 gives 0
    // (hidden) and 1 gives 2 (visible).
    const QList<Case> cases = {
        // Booleans: the word table, the integers 0 and 1.
        {"\"Yes\"", "bool", "T"},
        {"\"off\"", "bool", "F"},
        {"\"ON\"", "bool", "T"},
        {"\"0\"", "bool", "F"},
        {"true", "bool", "T"},
        {"1", "bool", "T"},
        {"0", "bool", "F"},
        {"2", "bool", "EReaderError: Invalid boolean value: 2"},
        {"1.0", "bool", "EReaderError: Invalid boolean value: 1"},
        {"\"maybe\"", "bool", "EReaderError: Invalid boolean value: maybe"},
        {"\"\"", "bool", "EReaderError: Invalid boolean value: "},
        // Integers: JSON integers within 32 bits and integer texts.
        {"\"120\"", "int", "120"},
        {"120", "int", "120"},
        {"-2147483648", "int", "-2147483648"},
        {"\"$1F\"", "int", "31"},
        {"120.5", "int", "EReaderError: Invalid integer value: 120.5"},
        {"3.0", "int", "EReaderError: Invalid integer value: 3"},
        {"true", "int", "EReaderError: Invalid integer value: true"},
        {"4294967297", "int", "EReaderError: Invalid integer value: 4294967297"},
        {"\"12a\"", "int", "EConvertError: '12a' is not a valid integer value"},
        {"\"3000000000\"", "int", "EConvertError: '3000000000' is not a valid integer value"},
        // Floats in double precision, "." whatever the locale.
        {"12", "float", "12"},
        {"\"12.5\"", "float", "12.5"},
        {"0.1", "float", "0.1"},
        {"1234567.89", "float", "1234567.89"},
        {"\"1234567.89\"", "float", "1234567.89"},
        {"true", "float", "EReaderError: Invalid float value: true"},
        {"\"1,5\"", "float", "EConvertError: '1,5' is not a valid floating point value"},
        {"\"nan\"", "float", "EConvertError: 'nan' is not a valid floating point value"},
        {"\"inf\"", "float", "EConvertError: 'inf' is not a valid floating point value"},
        {"\"-Infinity\"", "float",
            "EConvertError: '-Infinity' is not a valid floating point value"},
        // Texts of every kind.
        {"true", "string", "true"},
        {"false", "string", "false"},
        {"-42", "string", "-42"},
        {"9007199254740993", "string", "9007199254740993"},
        {"3.14159", "string", "3.14159"},
        {"2.0", "string", "2"},
        {"\"text\"", "string", "text"},
        // Colours: integers as ARGB bits, colour texts.
        {"\"#FF0000\"", "color", "FFFF0000"},
        {"\"red\"", "color", "FFFF0000"},
        {"\"default\"", "color", "FF000000"},
        {"-16776961", "color", "FF0000FF"},
        {"4294901760", "color", "FFFF0000"},
        {"4294967296", "color", "EReaderError: Invalid color format: 4294967296"},
        {"1.5", "color", "EReaderError: Invalid color format: 1.5"},
        {"true", "color", "EReaderError: Invalid color format: true"},
        {"\"nocolor\"", "color", "EConvertError: Invalid color value: nocolor"},
        // Dates and times: texts only; unusable texts give 0.
        {"\"2024-03-15\"", "date", march15},
        {"\"\"", "date", "0"},
        {"\"2024-02-30\"", "date", "0"},
        {"5", "date", "EReaderError: Invalid date value: 5"},
        {"\"2024-03-15 12:00:00\"", "datetime", march15Noon},
        {"true", "datetime", "EReaderError: Invalid datetime value: true"},
        {"\"12:00:00\"", "time", "0.5"},
        {"1.5", "time", "EReaderError: Invalid time value: 1.5"},
        // Font styles: the words, case-sensitive.
        {"\"bold underline\"", "font", "[bold,underline]"},
        {"\"italic\"", "font", "[italic]"},
        {"\"Bold\"", "font", "[]"},
        {"1", "font", "EReaderError: Invalid font style value: 1"},
        // Lists.
        {"\"a; b;;c\"", "values", "3:a|b|c"},
        {"\"a; b;;c\"", "asis", "4:a| b||c"},
        {"\"a; b;;c\"", "lines", "4:a|b||c"},
        {"\"\"", "asis", "0:"},
        {"\" x | y \"", "pipes", "2:x|y"},
        {"5", "values", "EReaderError: Invalid list value: 5"},
        // Visibility.
        {"-1", "vis", "1"},
        {"0", "vis", "0"},
        {"1", "vis", "2"},
        {"true", "vis", "2"},
        {"false", "vis", "0"},
        {"\"Enabled\"", "vis", "2"},
        {"\"DISABLED\"", "vis", "1"},
        {"\"hidden\"", "vis", "0"},
        {"2", "vis", "EReaderError: Invalid visibility value: 2"},
        {"1.0", "vis", "EReaderError: Invalid visibility value: 1"},
        {"\"off\"", "vis", "EQorError: Invalid visibility value: off"},
        // Containers are no property values.
        {"{\"a\": 1}", "string", "EReaderError: Invalid data type: 10"},
        {"{}", "bool", "EReaderError: Invalid data type: 10"},
        {"[1, 2]", "int", "EReaderError: Invalid data type: 11"},
        {"[]", "values", "EReaderError: Invalid data type: 11"},
        // A null member is not there.
        {"null", "string", "absent"},
    };
    // The prefix shows which step failed. A JSON kind that does not fit gives EReaderError, while
    // a text that cannot be parsed as a number or colour gives EConvertError. Boolean words differ
    // in giving EReaderError, and visibility words give EQorError.
    for (const Case &c : cases)
        EXPECT_EQ(ReadValue(c.value, c.reading), c.expected)
            << c.reading.toStdString() << " of " << c.value.toStdString();
}

TEST_F(ControlItem, DateKindsAreRefusedByNumber)
{
    Load("{}");
    // The parsed item is empty; this object exists only because creating the reader added it, so
    // the pointer can be followed.
    TJSONObject &properties = *FItem.TryGetObject("properties");
    // JSON text has no date or time kinds, so these values are set directly on the item that the
    // reader looks at.
    properties.Values("t").SetAsTime(0.5);
    properties.Values("d").SetAsDate(45000);
    properties.Values("dt").SetAsDateTime(45000.5);
    const QList<std::pair<QString, QString>> cases = {{"t", "Invalid data type: 7"},
        {"d", "Invalid data type: 8"}, {"dt", "Invalid data type: 9"}};
    for (const auto &[name, message] : cases) {
        // Selecting such a value succeeds; only the conversion refuses it, even AsDate on a value
        // of the date kind.
        ASSERT_TRUE(FReader->Properties().Get(name));
        try {
            FReader->Properties().AsDate();
            ADD_FAILURE() << name.toStdString();
        } catch (const EReaderError &E) {
            EXPECT_EQ(E.Message(), message);
        }
    }
}

TEST_F(ControlItem, AbsentPropertiesChangeNothing)
{
    // A missing name and a null member must behave alike, so the loop below runs the same calls
    // for both.
    Load(R"({"properties": {"n": 5, "empty": null}, "events": {"onClick": "h1"}})");
    TQorValueReader &properties = FReader->Properties();
    bool flag = true;
    int32_t number = 7;
    double amount = 1.5;
    QString text = "kept";
    // An entry already bound must survive a Bind for an event that is absent. Contrast an event
    // present with an empty text, which removes its entry.
    QStringList used = {"onClick=old"};
    for (const QString name : {"missing", "empty"}) {
        EXPECT_FALSE(properties.Get(name));
        EXPECT_FALSE(properties.Read(name, flag));
        EXPECT_FALSE(properties.Read(name, number));
        EXPECT_FALSE(properties.Read(name, amount));
        EXPECT_FALSE(properties.Read(name, text));
        EXPECT_FALSE(properties.Bind(name, used));
    }
    EXPECT_TRUE(flag);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(amount, 1.5);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(used, QStringList({"onClick=old"}));
    // Neither Get nor Read added a member.
    EXPECT_FALSE(FItem.TryGetObject("properties")->Exists("missing"));
}

TEST_F(ControlItem, ReadConvertsPresentProperties)
{
    Load(R"({"properties": {"On": "yes", "n": "42", "f": 2.5, "s": 12, "bad": "x"}})");
    TQorValueReader &properties = FReader->Properties();
    bool flag = false;
    int32_t number = 0;
    double amount = 0;
    QString text;
    // The type of the variable picks the conversion: the text "42" becomes an integer and the
    // number 12 becomes a text. Names ignore case, so "ON" finds "On".
    EXPECT_TRUE(properties.Read("ON", flag));
    EXPECT_TRUE(properties.Read("n", number));
    EXPECT_TRUE(properties.Read("f", amount));
    EXPECT_TRUE(properties.Read("s", text));
    EXPECT_TRUE(flag);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(amount, 2.5);
    EXPECT_EQ(text, "12");
    // Read returns false only for absent values; a present one that cannot be converted raises
    // instead.
    EXPECT_THROW(properties.Read("bad", number), EConvertError);
    // The arguments are formatted into the name first, so this looks for "col5". The next call
    // formats to "f" and leaves that value selected for AsFloat.
    EXPECT_FALSE(properties.Get("col%d", {5}));
    EXPECT_TRUE(properties.Get("%s", {"f"}));
    EXPECT_EQ(properties.AsFloat(), 2.5);
}

TEST_F(ControlItem, BindKeepsOneEntryPerEvent)
{
    Load(R"({"events": {"onClick": "form.click", "onChange": "", "onExit": 3}})");
    TQorValueReader &events = FReader->Events();
    // Entries have the form event=handler and are matched without regard to case. "ONCLICK=old" is
    // replaced in its place and takes the new spelling, the empty onChange removes its entry,
    // onKey is not mentioned and stays, and onExit is appended with its number as text.
    QStringList used = {"ONCLICK=old", "onChange=before", "onKey=k"};
    EXPECT_TRUE(events.Bind("onClick", used));
    // Returns true although the entry is removed, because the result tells whether the event was
    // present.
    EXPECT_TRUE(events.Bind("onChange", used));
    EXPECT_TRUE(events.Bind("onExit", used));
    EXPECT_FALSE(events.Bind("onEnter", used));
    EXPECT_EQ(used, QStringList({"onClick=form.click", "onKey=k", "onExit=3"}));
}

TEST_F(ControlItem, ReadingWithoutSelectionIsAnAssertion)
{
    Load(R"({"properties": {"a": 1}})");
    TQorValueReader &properties = FReader->Properties();
    ASSERT_TRUE(properties.Get("a"));
    // A failed Get drops the earlier selection, so the following AsString must raise instead of
    // returning the value of "a".
    ASSERT_FALSE(properties.Get("b"));
    try {
        properties.AsString();
        FAIL() << "no assertion";
    } catch (const EQorAssertion &E) {
        EXPECT_TRUE(E.Message().contains("Attempt to access a value that was not found"));
        EXPECT_TRUE(E.Message().contains("ORV.Readers.JSON.cpp"));
    }
}

TEST_F(ControlItem, StateGainsPropertiesAndEventsObjects)
{
    struct Case
    {
        QString item;
        QString afterwards;
    };
    // Creating the reader makes sure that both names hold objects: missing ones are added, and a
    // text or null there is replaced by an empty object. An existing "Properties" is found despite
    // its capital and keeps its spelling and content.
    const QList<Case> cases = {
        {R"({"name": "b1"})", R"({"events":{},"name":"b1","properties":{}})"},
        {R"({"properties": "text", "events": null})", R"({"events":{},"properties":{}})"},
        {R"({"Properties": {"x": 1}})", R"({"events":{},"Properties":{"x":1}})"},
    };
    for (const Case &c : cases) {
        Load(c.item);
        EXPECT_EQ(FReader->AsString(), c.afterwards) << c.item.toStdString();
        // The additions are made in the item itself, not in a copy, so both must give the same
        // JSON.
        EXPECT_EQ(FReader->GetString(), FItem.GetJsonString());
    }
    Load(R"({"name": "b1", "type": "button"})");
    // Members of the item itself are reached through Root only; Properties sees just the nested
    // object.
    EXPECT_FALSE(FReader->Properties().Get("name"));
    ASSERT_TRUE(FReader->Root().Get("NAME"));
    EXPECT_EQ(FReader->Root().AsString(), "b1");
}

TEST(ControlReader, RefusesMissingStateAndLists)
{
    try {
        // The null pointer is refused during construction, so no reader comes into being.
        TJSONControlReader reader(nullptr);
        FAIL() << "no assertion";
    } catch (const EQorAssertion &E) {
        EXPECT_TRUE(
            E.Message().contains("No valid state (JSON) was provided for getting properties"));
        EXPECT_TRUE(E.Message().contains("ORV.Readers.JSON.cpp"));
    }
    try {
        TJSONValueReader reader(nullptr);
        FAIL() << "no assertion";
    } catch (const EQorAssertion &E) {
        EXPECT_TRUE(E.Message().contains("No valid state (JSON) was provided to the reader"));
    }
    // A parsed array is also held by a TJSONObject, so the pointer is valid here and the refusal
    // comes from the JSON side as EJSONError, not as an assertion.
    TJSONObject list;
    list.Parse("[1, 2]");
    try {
        TJSONControlReader reader(&list);
        FAIL() << "no error";
    } catch (const EJSONError &E) {
        EXPECT_EQ(E.Message(), "TJSONObject is initialized as list not as object.");
    }
}

// Another source of properties: one value of a fixed kind, to show the rules that the JSON
// reader never reaches (a selected value of kind Type_Null).
class TFixedReader : public TQorValueReader
{
public:
    explicit TFixedReader(TValueType AType)
        : FType(AType)
    { }
    bool _Boolean() const override { return false; }
    int64_t _Integer() const override { return 0; }
    double _Float() const override { return 0; }
    QString _String() const override { return "nothing"; }
    TValueType _Type() const override { return FType; }
    using TQorValueReader::Get;
    // Any name counts as found. Without the using declaration above, this override would hide the
    // other Get forms of the base class.
    bool Get(const QString &) override { return true; }

private:
    TValueType FType;
};

TEST(ValueReader, NullValues)
{
    TFixedReader reader(Type_Null);
    // Dates and times treat a null value as 0 and AsString passes on the reader's text; the
    // conversions listed below refuse null and quote that same text. No Get comes first, since
    // this reader has a value from the start.
    EXPECT_EQ(reader.AsDate(), 0);
    EXPECT_EQ(reader.AsDateTime(), 0);
    EXPECT_EQ(reader.AsTime(), 0);
    EXPECT_EQ(reader.AsString(), "nothing");
    const QList<std::pair<QString, QString>> errors = {
        {"bool", "EReaderError: Invalid boolean value: nothing"},
        {"int", "EReaderError: Invalid integer value: nothing"},
        {"float", "EReaderError: Invalid float value: nothing"},
        {"color", "EReaderError: Invalid color format: nothing"},
        {"font", "EReaderError: Invalid font style value: nothing"},
        {"values", "EReaderError: Invalid list value: nothing"},
        {"vis", "EReaderError: Invalid visibility value: nothing"},
    };
    for (const auto &[reading, expected] : errors)
        EXPECT_EQ(Outcome([&] { return Readings().at(reading)(reader); }), expected)
            << reading.toStdString();
}

TEST(RuxTypes, VisibilityWords)
{
    // Words are matched without regard to case, and several share a result: visible, enabled and
    // true all give 2. An empty text is an error, not a default.
    const QList<std::pair<QString, QString>> cases = {
        {"hidden", "0"},
        {"Disabled", "1"},
        {"VISIBLE", "2"},
        {"enabled", "2"},
        {"True", "2"},
        {"false", "0"},
        {"", "EQorError: Invalid visibility value: "},
        {"shown", "EQorError: Invalid visibility value: shown"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(
            Outcome([&] { return QString::number(_TRuxVisibility::FromString(text)); }), expected)
            << text.toStdString();
}

TEST(RuxTypes, TextAlignConversions)
{
    // Converting there and back must give the starting value for each of the three alignments.
    for (TRuxTextAlign align : {Align_Left, Align_Center, Align_Right})
        EXPECT_EQ(_TTextAlign::AsRuxTextAlign(_TRuxTextAlign::AsTextAlign(align)), align);
    // Qt defines AlignLeading and AlignTrailing with the same values as AlignLeft and AlignRight,
    // which is why a view's AlignRight converts back below.
    EXPECT_EQ(_TRuxTextAlign::AsTextAlign(Align_Left), Qt::AlignLeading);
    EXPECT_EQ(_TRuxTextAlign::AsTextAlign(Align_Center), Qt::AlignHCenter);
    EXPECT_EQ(_TRuxTextAlign::AsTextAlign(Align_Right), Qt::AlignTrailing);
    // A view's alignment carries its vertical part too.
    EXPECT_EQ(_TTextAlign::AsRuxTextAlign(Qt::AlignRight | Qt::AlignVCenter), Align_Right);
    // AlignCenter combines AlignHCenter and AlignVCenter; only the horizontal part decides the
    // result.
    EXPECT_EQ(_TTextAlign::AsRuxTextAlign(Qt::AlignCenter), Align_Center);
    // Justified text has no counterpart among the three alignments, so it raises. The message
    // shows the flag as a decimal number, 8 for AlignJustify.
    EXPECT_EQ(
        Outcome([] { return QString::number(_TTextAlign::AsRuxTextAlign(Qt::AlignJustify)); }),
        "EQorError: Invalid text align value: #8");
    // AlignTop, 32, is purely vertical. A value without a horizontal part is refused and does not
    // fall back to Align_Left.
    EXPECT_EQ(Outcome([] { return QString::number(_TTextAlign::AsRuxTextAlign(Qt::AlignTop)); }),
        "EQorError: Invalid text align value: #32");
}

} // namespace
