/*
 * Checks text formatting and number conversion against exact strings. Format and FormatList build
 * a new text and FormatListTo appends to one; all three take the same specifiers. A specifier that
 * doesn't fit its argument, or a text that isn't a number, raises EConvertError. Number texts use
 * a point as decimal separator whatever the C locale says.
 */
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace {

TEST(Format, SpecifiersAndArguments)
{
    // Arguments are taken in order unless an index is given: "%1:s %0:s" prints the second one
    // first. A "*" takes the width from the arguments, so 4 and 1 give "   1". The lowest 64-bit
    // number is written as a subtraction because its digits without the sign don't fit a long
    // long.
    const QList<std::pair<QString, QString>> cases = {
        {Format("%d items", 3), "3 items"},
        {Format("%5d|%-5d|", 42, 42), "   42|42   |"},
        {Format("%.4d", 7), "0007"},
        {Format("%d", -9223372036854775807LL - 1), "-9223372036854775808"},
        {Format("%x", 255), "FF"},
        {Format("[%.8x]", 0xabcU), "[00000ABC]"},
        {Format("%s=%s", "a", QString("b")), "a=b"},
        {Format("%.2s", "abcdef"), "ab"},
        {Format("%1:s %0:s", "world", "hello"), "hello world"},
        {Format("%f", 0.25), "0.25"},
        {Format("%.3f", 1.0), "1.000"},
        {Format("%n", 1234567.891), "1,234,567.89"},
        {Format("%g", 0.1), "0.1"},
        {Format("%e", 1234.5), "1.23450000000000E+003"},
        {Format("100%%"), "100%"},
        {Format("%*d", 4, 1), "   1"},
        {Format("%s", QVariant(true)), "True"},
        {Format("%d", QVariant(12)), "12"},
    };
    for (const auto &[actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}

TEST(Format, AppendedFormKeepsTheTextBeforeIt)
{
    QString text = QStringLiteral("head ");
    FormatListTo(text, QStringLiteral("%s=%d %%"), {"a", 5});
    EXPECT_EQ(text, "head a=5 %");
    QString empty;
    FormatListTo(empty, QStringLiteral("%5d|"), {42});
    // The width applies to the field alone and not to the text already there, so appending to an
    // empty string equals FormatList.
    EXPECT_EQ(empty, FormatList(QStringLiteral("%5d|"), {42}));
}

TEST(Format, RoundsHalfAwayFromZeroAndWritesNarrowIntegersInEightHexDigits)
{
    struct Case
    {
        const char *Name;
        QString Actual;
        QString Expected;
    };
    // Values such as 2.5, 0.125 and 1234.5 are exact in binary, so they are true halves and round
    // away from zero. 9.95 is stored slightly below its decimal value and therefore gives 9.9. In
    // hex a short is widened to 32 bits with its sign, so -2 becomes FFFFFFFE, while a 64-bit
    // value keeps 16 digits.
    const Case cases[] = {
        {"half of a whole rounds up", Format("%.0f", 2.5), "3"},
        {"half of a negative rounds down", Format("%.0f", -2.5), "-3"},
        {"an exact half in the third place", Format("%.2f", 0.125), "0.13"},
        {"below the half stays", Format("%.2f", 0.124), "0.12"},
        {"a carry through nines", Format("%.1f", 9.95), "9.9"},
        {"a carry into a new digit", Format("%.0f", 9.5), "10"},
        {"a large number", Format("%.1f", 1e20), "100000000000000000000.0"},
        {"thousands with an exact half", Format("%.0n", 1234.5), "1,235"},
        {"32-bit minus one", Format("%x", int32_t(-1)), "FFFFFFFF"},
        {"32-bit minus one as a variant", Format("%x", QVariant(-1)), "FFFFFFFF"},
        {"64-bit minus one", Format("%x", int64_t(-1)), "FFFFFFFFFFFFFFFF"},
        {"a short", Format("%x", int16_t(-2)), "FFFFFFFE"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Actual, c.Expected) << c.Name;
}

// Nothing is converted silently: an integer fits neither %s nor %f. Too few arguments, an unknown
// letter and a lone % at the end raise as well.
TEST(Format, MismatchRaisesInsteadOfCrashing)
{
    EXPECT_THROW(Format("%d", "text"), EConvertError);
    EXPECT_THROW(Format("%s", 3), EConvertError);
    EXPECT_THROW(Format("%f", 3), EConvertError);
    EXPECT_THROW(Format("%d %d", 1), EConvertError);
    EXPECT_THROW(Format("%q", 1), EConvertError);
    EXPECT_THROW(Format("trailing %"), EConvertError);
    EXPECT_EQ(Format("%d", 1, 2), "1"); // unused arguments are ignored
}

TEST(Numbers, FloatTextsIgnoreTheLocale)
{
    // Copied into a string, since the buffer that setlocale returns may be overwritten by the next
    // call.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "German locale not installed";
    // Texts carry at most 15 significant digits, so 0.1 + 0.2, stored as 0.30000000000000004,
    // becomes "0.3".
    const QList<std::pair<double, QString>> cases = {
        {0.25, "0.25"},
        {1.0 / 3, "0.333333333333333"},
        {100, "100"},
        {-2.5, "-2.5"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {0.0001, "0.0001"},
        {123456789012345.0, "123456789012345"},
        {0.1 + 0.2, "0.3"},
        {1234.5678, "1234.5678"},
    };
    for (const auto &[value, text] : cases) {
        EXPECT_EQ(FloatToStr(value), text) << value;
        // The tolerance covers the digits lost in the text; for 1/3 that is about 3.3e-16.
        EXPECT_NEAR(StrToFloat(text), value, std::abs(value) * 1e-15);
    }
    EXPECT_EQ(Format("%.2f", 0.5), "0.50");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Numbers, IntegerTexts)
{
    EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(StrToInt("-12"), -12);
    // "$" marks hexadecimal: 1 * 16 + 15 = 31.
    EXPECT_EQ(StrToInt("$1F"), 31);
    EXPECT_THROW(StrToInt("12a"), EConvertError);
    EXPECT_THROW(StrToInt(""), EConvertError);
    // This is 2^32; cutting it to 32 bits would silently give 0.
    EXPECT_THROW(StrToInt("4294967296"), EConvertError);
    EXPECT_THROW(StrToFloat("1,5"), EConvertError);
    for (const char *text : {"nan", "NaN", "-nan", "inf", "-inf", "+inf", "infinity", "Infinity"})
        EXPECT_THROW(StrToFloat(text), EConvertError) << text;
    EXPECT_EQ(IntToHex(0xab, 4), "00AB");
}

} // namespace
