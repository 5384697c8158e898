// The UTF-8 writer against the UTF-16 one: for every tree, compact or pretty, the bytes are the
// text converted by QString::toUtf8.
#include "QtPrinters.h"
#include "_QOR.JSON.h"
#include "rtl/Classes.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {

QString Units(std::initializer_list<char16_t> AUnits)
{
    QString text;
    for (char16_t unit : AUnits)
        text += QChar(unit);
    return text;
}

QString Repeated(QChar AUnit, qsizetype ACount)
{
    return QString(ACount, AUnit);
}

// Every unit from AFirst to ALast, in order.
QString Range(char16_t AFirst, char16_t ALast)
{
    QString text;
    // The counter is wider than a unit so that the loop can end: with ALast at 0xFFFF, a char16_t
    // would wrap to 0 and stay within the range.
    for (char32_t unit = AFirst; unit <= ALast; ++unit)
        text += QChar(char16_t(unit));
    return text;
}

// The pair for U+1F600, four bytes in UTF-8 (F0 9F 98 80). LoneHigh and LoneLow are its halves, so
// LoneHigh followed directly by LoneLow is this same pair again.
const QString Smile = Units({0xD83D, 0xDE00});
const QString LoneHigh = Units({0xD83D});
const QString LoneLow = Units({0xDE00});

void Parsed(TJSONObject &AObject, const QString &AText)
{
    AObject.Parse(AText);
}

// A tree to write: Build receives an empty root object and fills it through setters, by parsing,
// or by turning it into a list.
struct TTreeCase
{
    const char *Name;
    std::function<void(TJSONObject &)> Build;
};

const TTreeCase TreeCases[] = {
    {"every escape class",
        [](TJSONObject &o) {
            // The range starts at unit 0, so this text also shows whether a writer takes a zero
            // for the end of the text.
            o.Values("controls").SetAsString(Range(0, 0x1F) + u"\"\\/\x7F"_qs);
            o.Values("named").SetAsString(u"\b\t\n\f\r"_qs);
            o.Values(u"key \"with\"\\ and \n"_qs).SetAsInteger(1);
        }},
    {"units 0x80-0xFF",
        [](TJSONObject &o) {
            // These units take one place in UTF-16 but two bytes in UTF-8, so the byte count
            // differs from the unit count.
            o.Values("latin").SetAsString(Range(0x80, 0xFF));
            o.Values(Range(0xC0, 0xD0)).SetAsString(u"x"_qs);
        }},
    {"units from 0x100",
        [](TJSONObject &o) {
            // Sits on the borders of the encoding: 0x7FF is the last two-byte unit and 0x800 the
            // first three-byte one, while 0xD7FF and 0xE000 lie on either side of the surrogates.
            o.Values("bmp").SetAsString(Units(
                {0x100, 0x7FF, 0x800, 0x20AC, 0x4E2D, 0xD7FF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF}));
            o.Values(Units({0x4E2D, 0x6587})).SetAsString(Units({0x416, 0x436}));
        }},
    {"surrogate pairs",
        [](TJSONObject &o) {
            o.Values("smile").SetAsString(Smile + u"a"_qs + Smile + Smile);
            // The value holds the highest and the lowest code point that need a pair, U+10FFFF and
            // U+10000.
            o.Values(Smile).SetAsString(Units({0xDBFF, 0xDFFF, 0xD800, 0xDC00}));
        }},
    {"lone surrogates",
        [](TJSONObject &o) {
            o.Values("high").SetAsString(LoneHigh);
            o.Values("low").SetAsString(LoneLow);
            o.Values("high then escape").SetAsString(LoneHigh + u"\n"_qs);
            // The second high and the low form a valid pair, so only the first unit is alone.
            o.Values("two highs then a low").SetAsString(LoneHigh + LoneHigh + LoneLow);
            o.Values("low then high").SetAsString(LoneLow + LoneHigh);
            o.Values("high at the end").SetAsString(u"ab"_qs + LoneHigh);
            o.Values(LoneHigh + u"key"_qs).SetAsString(u"v"_qs);
            o.Values("naked").SetAsNakedString(LoneHigh + u"7"_qs + LoneLow);
        }},
    {"lone surrogates read from escapes",
        [](TJSONObject &o) { Parsed(o, uR"({"a":"\ud83d","b":["\ude00x","\ud83d\ude00"]})"_qs); }},
    {"numbers, Booleans and null",
        [](TJSONObject &o) {
            TJSONObject &list = o.Values("n").ToList();
            list.Add().SetAsInteger(0);
            // Written as a subtraction because 2147483648 does not fit an int, so the lowest int
            // has no direct literal.
            list.Add().SetAsInteger(-2147483647 - 1);
            list.Add().SetAsInt64(std::numeric_limits<int64_t>::max());
            list.Add().SetAsInt64(std::numeric_limits<int64_t>::min());
            for (double value : {0.5, -0.1, 1.0 / 3, 1e-7, 123456.789, 1e15, 1e300, -2.5e-300})
                list.Add().SetAsFloat(value);
            // JSON has no number for NaN or infinity; the test asks only that both writers produce
            // the same for them.
            list.Add().SetAsFloat(std::nan(""));
            list.Add().SetAsFloat(-std::numeric_limits<double>::infinity());
            list.Add().SetAsBoolean(true);
            list.Add().SetAsBoolean(false);
            // Added without a setter, so the item is written in the state in which Add leaves it.
            list.Add();
            o.Values("naked").SetAsNakedString(u"-12.5e3"_qs);
        }},
    {"dates and times",
        [](TJSONObject &o) {
            o.Values("time").SetAsTime(EncodeTime(7, 8, 9, 0));
            o.Values("date").SetAsDate(EncodeDate(2024, 2, 29));
            o.Values("at").SetAsDateTime(EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0));
            o.Values("list").ToList().Add().SetAsDate(EncodeDate(1999, 12, 31));
        }},
    {"empty object", [](TJSONObject &) {}},
    {"empty list", [](TJSONObject &o) { o.ChangeToList(); }},
    {"empty containers inside",
        [](TJSONObject &o) {
            o.Values("list").ToList();
            o.Values("object").ToObject();
            TJSONObject &items = o.Values("items").ToList();
            items.Add().ToList();
            items.Add().ToObject();
            o.Values("text").SetAsString(QString());
            o.Values("").SetAsString(u""_qs);
        }},
    {"nested containers",
        [](TJSONObject &o) {
            // Points to the object filled in the current round. Each round adds a list whose
            // second item becomes the next object, so 12 rounds nest 24 containers below the root.
            // The pointer is taken after the last Add to that list.
            TJSONObject *level = &o;
            for (int depth = 0; depth < 12; ++depth) {
                level->Values("n").SetAsInteger(depth);
                TJSONObject &list = level->Values(u"l\u00e9vel"_qs).ToList();
                list.Add().SetAsString(u"\u00e9"_qs + Smile);
                level = &list.Add().ToObject();
            }
        }},
    {"packed lists read from text",
        [](TJSONObject &o) {
            Parsed(o,
                uR"({"latin":["a","\u00e9\u00ff","\"q\"",1,-2.5,true,null,""],)"
                uR"("wide":["\u20ac","\ud83d\ude00",7,"\u00e9"],"rows":[["1","x"],["2","\u00fc"]],)"
                uR"("escapes":["\n\t","\\","\u0001"]})"_qs);
        }},
    {"long packed texts",
        [](TJSONObject &o) {
            // The \n here is a real line feed inside the quoted text, not an escape, and the
            // parser has to accept it as such.
            const QString latin = Repeated(QChar(0xE9), 300) + u"\n"_qs + Repeated(u'a', 300);
            const QString wide = Repeated(QChar(0x20AC), 300) + Smile + Repeated(u'a', 300);
            Parsed(o,
                u"{\"latin\":[\""_qs + latin + u"\",\"b\"],\"wide\":[\"b\",\""_qs + wide
                    + u"\"]}"_qs);
        }},
    {"long texts across the write blocks",
        [](TJSONObject &o) {
            // The writer escapes long texts 4096 units at a time.
            for (int before : {4094, 4095, 4096}) {
                // The pair starts at unit 4094, 4095 or 4096: at the end of the first block, split
                // between two blocks, or at the start of the second. With 4095 the text has 9099
                // units, so it also runs on into a third block.
                const QString text = Repeated(u'a', before) + Smile + Repeated(QChar(0xE9), 5000)
                    + LoneHigh + u"\""_qs;
                o.Values(QString::number(before)).SetAsString(text);
                o.Values(u"key"_qs + QString::number(before)).SetAsString(u"k"_qs);
                // The same text serves as a key, so the block borders are met in keys as well as
                // in values.
                o.Values(text).SetAsInteger(before);
            }
        }},
    {"many rows",
        [](TJSONObject &o) {
            TJSONObject &rows = o.Values("rows").ToList();
            for (int i = 0; i < 3000; ++i) {
                TJSONObject &row = rows.Add().ToObject();
                row.Values("id").SetAsInteger(i);
                row.Values(u"n\u00e4me"_qs).SetAsString(u"R\u00f6w "_qs + QString::number(i));
                // Multiples of 0.25 are exact in binary, so the prices have short decimal texts.
                row.Values("price").SetAsFloat(i * 0.25);
            }
        }},
};

class JSONUtf8Writer : public testing::TestWithParam<TTreeCase>
{ };

// Builds the tree once and asks the same object for both forms from both writers; the UTF-16 text
// converted by toUtf8 is the reference.
TEST_P(JSONUtf8Writer, WritesTheUtf16TextConvertedCompactAndPretty)
{
    TJSONObject object;
    GetParam().Build(object);
    for (bool pretty : {false, true}) {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        const QByteArray expected = object.GetJsonString(pretty).toUtf8();
        const QByteArray written = object.GetJsonUtf8(pretty);
        // Sizes come first and stop the test on a mismatch, which gives two numbers instead of two
        // long byte texts.
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_EQ(written, expected);
    }
}

// GoogleTest takes only letters, digits and underscores in these names, so "units 0x80-0xFF"
// becomes units_0x80_0xFF. Case names must still be unique after the replacement.
INSTANTIATE_TEST_SUITE_P(Trees, JSONUtf8Writer, testing::ValuesIn(TreeCases),
    [](const testing::TestParamInfo<TTreeCase> &AInfo) {
        std::string name = AInfo.param.Name;
        // std::isalnum is undefined for negative values, hence the cast to unsigned char before
        // the call.
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace

// Compares with literal bytes, so it also catches a change that affects both writers alike.
TEST(JSONUtf8WriterForms, TextsEscapeUnitsFromTwoHundredFiftySixAndNakedTextsEncodeThem)
{
    // Quoted texts escape every unit from 256, surrogates one by one; a naked text is written
    // as it is, a lone surrogate in it as "?" (as toUtf8 writes it).
    TJSONObject object;
    object.Values("a").SetAsString(u"\u00e9\u20ac"_qs + Smile);
    // The units are D83D D83D DE00 DE00 20AC. The middle two surrogates pair up into four bytes,
    // and the outer two are left alone and become "?".
    object.Values("n").SetAsNakedString(LoneHigh + Smile + LoneLow + u"\u20ac"_qs);
    EXPECT_EQ(object.GetJsonUtf8(),
        QByteArray(
            "{\"a\":\"\xC3\xA9\\u20AC\\uD83D\\uDE00\",\"n\":?\xF0\x9F\x98\x80?\xE2\x82\xAC}"));
}

TEST(JSONUtf8WriterForms, SavedFilesAndStreamsHoldThePrettyTextInUtf8)
{
    TJSONObject object;
    object.Parse(uR"({"b":[1,{"c":"\u00e9\ud83d\ude00"}],"a":"\u20ac","e":[]})"_qs);
    const QByteArray expected = object.GetJsonString(true).toUtf8();

    QBuffer buffer;
    // The buffer has to be open for writing before SaveToStream receives it.
    buffer.open(QIODevice::WriteOnly);
    object.SaveToStream(buffer);
    EXPECT_EQ(buffer.data(), expected);

    // Removes the directory and the saved file when the test ends, also after a failed assertion.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"saved.json"_qs);
    object.SaveToFile(path);
    QFile file(path);
    // Opened without the Text flag, so line ends are compared exactly as they were saved.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
}

TEST(JSONUtf8WriterForms, RandomTreesWriteTheSameBothWays)
{
    // The halves of the pair are separate escapes, so chance can join them or leave them alone. A
    // doubled backslash here is a single one in the JSON text.
    const QString pieces[]
        = {u"{"_qs, u"}"_qs, u"["_qs, u"]"_qs, u","_qs, u":"_qs, u"\""_qs, u"\\\""_qs, u"\\n"_qs,
            u"\\u0001"_qs, u"\\ud83d"_qs, u"\\ude00"_qs, u"\u00e9"_qs, u"\u20ac"_qs, Smile, u"a"_qs,
            u"key"_qs, u"12"_qs, u"-1.5e3"_qs, u"true"_qs, u"null"_qs, u"0.1"_qs};
    const QString starts[] = {u"["_qs, u"{\""_qs, u"[\""_qs, u"{\"k\":[\""_qs};
    std::mt19937 random(28);
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        QString text = starts[random() % std::size(starts)];
        const int count = int(random() % 24);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % std::size(pieces)];
        TJSONObject object;
        try {
            // Many random texts are not valid; those are skipped, since only a finished tree is of
            // use for comparing the writers.
            object.Parse(text);
        } catch (const EJSONError &) {
            continue;
        }
        ++parsed;
        for (bool pretty : {false, true})
            ASSERT_EQ(object.GetJsonUtf8(pretty), object.GetJsonString(pretty).toUtf8())
                << text.toStdString() << (pretty ? " pretty" : " compact");
    }
    // Keeps the test from passing with hardly a tree compared: more than 100 of the 3000 texts
    // must parse.
    EXPECT_GT(parsed, 100) << "the texts reach past the errors";
}
