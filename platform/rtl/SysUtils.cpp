/*
 * Turns values into text and text back into numbers. A format call goes through one Formatter,
 * which copies plain text, parses each specifier, takes the arguments it needs in order, converts
 * the value and pads it; a pattern and arguments that do not fit raise EConvertError. The
 * double-to-text functions are shared, so %g, %s with a double variant and FloatToStr agree. For
 * parsing, the Try functions report failure and their partners raise. The case functions change
 * ASCII letters only and do not depend on a locale.
 */
#include "SysUtils.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

Exception::Exception(const QString &AMessage)
    : FMessage(AMessage)
    , FUtf8(AMessage.toStdString())
{ }

namespace {

[[noreturn]] void RaiseFormatError(const QString &APattern)
{
    throw EConvertError(
        QStringLiteral("Format '%1' invalid or incompatible with argument").arg(APattern));
}

// One parsed specifier, %[index:][-][width][.precision]type. -1 means not given, which keeps
// "%.0f" apart from "%f".
struct FormatSpec
{
    int Index = -1;
    bool LeftJustify = false;
    int Width = -1;
    int Precision = -1;
    QChar Type;
};

// Digits of a number with "," between groups of three.
QString GroupThousands(const QString &ADigits)
{
    QString result;
    const qsizetype n = ADigits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // The comma goes where the digits left are a multiple of three: 1234567 gets one with 6
        // and one with 3 left, giving 1,234,567.
        if (i > 0 && (n - i) % 3 == 0)
            result += QLatin1Char(',');
        result += ADigits[i];
    }
    return result;
}

// Enough fraction digits to write any double exactly (the smallest one has 1074).
constexpr int ExactFractionDigits = 1080;

// Adds one unit in the last place of a text of digits (and at most one "."), carrying left.
void RoundUpDigits(std::string &ADigits)
{
    for (size_t i = ADigits.size(); i-- > 0;) {
        if (ADigits[i] == '.')
            continue;
        if (ADigits[i] != '9') {
            ++ADigits[i];
            return;
        }
        ADigits[i] = '0';
    }
    // Reached only when no digit could take the carry: 9.99 has become 0.00 and is now 10.00.
    ADigits.insert(ADigits.begin(), '1');
}

// Fixed notation rounded half away from zero, like Delphi (std::to_chars rounds half to even):
// the exact decimal expansion is cut after APrecision digits and rounded up from a 5.
QString FixedText(double AValue, int APrecision)
{
    // No double has more fraction digits than this, so nothing is cut and no rounding is needed.
    if (APrecision >= ExactFractionDigits)
        return QString::number(AValue, 'f', APrecision);
    std::vector<char> buffer(std::numeric_limits<double>::max_exponent10 + ExactFractionDigits + 8);
    // Works on the size alone, so rounding up moves away from zero on both sides; the sign is put
    // back at the end.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(AValue),
        std::chars_format::fixed, ExactFractionDigits);
    if (ec != std::errc())
        return QString::number(AValue, 'f', APrecision);
    std::string exact(buffer.data(), end);
    const size_t dot = exact.find('.');
    // The first digit cut decides, and it is exact: 0.125 at two digits gives 0.13, but 1.005 is
    // stored slightly below and gives 1.00.
    const bool roundUp = exact[dot + 1 + static_cast<size_t>(APrecision)] >= '5';
    // At precision 0 the point goes too: 2.5 leaves "2", which is rounded up to "3".
    std::string text = exact.substr(0, APrecision > 0 ? dot + 1 + APrecision : dot);
    if (roundUp)
        RoundUpDigits(text);
    if (std::signbit(AValue))
        text.insert(text.begin(), '-');
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Delphi's "%e": d.dddE+ddd with precision significant digits (default 15).
QString ScientificText(double AValue, int APrecision)
{
    if (APrecision < 1)
        APrecision = 15;
    char buffer[64];
    // std::to_chars counts digits after the point, while the precision here includes the one
    // before it.
    auto [end, ec] = std::to_chars(
        buffer, buffer + sizeof buffer, AValue, std::chars_format::scientific, APrecision - 1);
    QString text = QString::fromLatin1(buffer, ec == std::errc() ? end - buffer : 0);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e < 0)
        return text;
    QString mantissa = text.left(e);
    QString exponent = text.mid(e + 1);
    QChar sign = QLatin1Char('+');
    if (exponent.startsWith(QLatin1Char('-')) || exponent.startsWith(QLatin1Char('+'))) {
        sign = exponent[0];
        exponent = exponent.mid(1);
    }
    // The exponent gets at least three digits: 1234.5 at precision 5 goes from 1.2345e+03 to
    // 1.2345E+003.
    while (exponent.size() < 3)
        exponent.prepend(QLatin1Char('0'));
    return mantissa + QLatin1Char('E') + sign + exponent;
}

QString NumberText(double AValue, int APrecision)
{
    // The sign stays out until the end, or GroupThousands would count it as a digit and turn -123
    // into -,123.
    QString fixed = FixedText(std::fabs(AValue), APrecision);
    const qsizetype dot = fixed.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? fixed : fixed.left(dot);
    QString rest = dot < 0 ? QString() : fixed.mid(dot);
    QString text = GroupThousands(whole) + rest;
    return AValue < 0 ? QLatin1Char('-') + text : text;
}

// Serves one run, as FNext is not reset afterwards. It refers to the caller's pattern, which must
// live as long as it does.
class Formatter
{
public:
    Formatter(const QString &APattern, FormatArgs AArgs)
        : FPattern(APattern)
        , FArgs(AArgs)
    { }

    QString Run()
    {
        QString result;
        RunTo(result);
        return result;
    }

    void RunTo(QString &AResult)
    {
        AResult.reserve(AResult.size() + FPattern.size() + 16 * qsizetype(FArgs.size()));
        qsizetype i = 0;
        const qsizetype n = FPattern.size();
        while (i < n) {
            // The text up to the next specifier goes in at once.
            qsizetype percent = FPattern.indexOf(QLatin1Char('%'), i);
            if (percent < 0)
                percent = n;
            if (percent > i) {
                AResult += QStringView(FPattern).mid(i, percent - i);
                i = percent;
                continue;
            }
            ++i;
            // A % at the very end falls through to ParseSpec, which finds no type and raises.
            if (i < n && FPattern[i] == QLatin1Char('%')) {
                AResult += QLatin1Char('%');
                ++i;
                continue;
            }
            FormatSpec spec = ParseSpec(i);
            // ParseSpec has taken the arguments for any "*" by now, so "%*d" with 5 and 42 pads 42
            // to five characters.
            AResult += Pad(Convert(spec), spec);
        }
    }

private:
    const QString &FPattern;
    FormatArgs FArgs;
    size_t FNext = 0;

    [[noreturn]] void Fail() const { RaiseFormatError(FPattern); }

    const FormatArg &Take()
    {
        if (FNext >= FArgs.size())
            Fail();
        return FArgs.begin()[FNext++];
    }

    int TakeStar()
    {
        const FormatArg &arg = Take();
        if (arg.kind() == FormatArg::Int)
            return static_cast<int>(arg.asInt());
        if (arg.kind() == FormatArg::UInt)
            return static_cast<int>(arg.asUInt());
        Fail();
    }

    // Reads digits or "*" at position i; -1 when neither is there.
    int ReadNumber(qsizetype &i)
    {
        if (i < FPattern.size() && FPattern[i] == QLatin1Char('*')) {
            ++i;
            return TakeStar();
        }
        int value = -1;
        // isDigit also accepts digits of other scripts, for which the subtraction below would give
        // nonsense.
        while (i < FPattern.size() && FPattern[i].isDigit() && FPattern[i].unicode() < 128) {
            value = (value < 0 ? 0 : value) * 10 + (FPattern[i].unicode() - '0');
            // Refusing large numbers here also keeps value from overflowing.
            if (value > 100000)
                Fail();
            ++i;
        }
        return value;
    }

    FormatSpec ParseSpec(qsizetype &i)
    {
        FormatSpec spec;
        // This number may be an index or the width; only the ":" after it tells. In "%1:-8.3f" it
        // is index 1, and the width 8 is read after the "-".
        int number = ReadNumber(i);
        if (i < FPattern.size() && FPattern[i] == QLatin1Char(':')) {
            ++i;
            spec.Index = number < 0 ? 0 : number;
            // Later specifiers carry on from here: "%1:s %s" takes the arguments 1 and 2, counted
            // from 0.
            FNext = static_cast<size_t>(spec.Index);
            number = -1;
        }
        if (number < 0 && i < FPattern.size() && FPattern[i] == QLatin1Char('-')) {
            spec.LeftJustify = true;
            ++i;
        }
        spec.Width = number >= 0 ? number : ReadNumber(i);
        if (i < FPattern.size() && FPattern[i] == QLatin1Char('.')) {
            ++i;
            spec.Precision = ReadNumber(i);
            // A point without digits means precision 0, not the default.
            if (spec.Precision < 0)
                spec.Precision = 0;
        }
        if (i >= FPattern.size())
            Fail();
        spec.Type = FPattern[i].toLower();
        ++i;
        return spec;
    }

    QString Pad(const QString &AText, const FormatSpec &ASpec) const
    {
        // Width is a minimum, so longer text is never cut; the -1 of a missing width ends here
        // too.
        if (ASpec.Width <= AText.size())
            return AText;
        const QString fill(ASpec.Width - AText.size(), QLatin1Char(' '));
        return ASpec.LeftJustify ? AText + fill : fill + AText;
    }

    // Returns false for what is no integer. AUnsigned tells which of the two values is set, and
    // ANarrow marks a signed value of 32 bits or less, which IntegerText needs for hex.
    bool IntegerOf(
        const FormatArg &AArg, int64_t &AValue, bool &AUnsigned, uint64_t &AUValue, bool &ANarrow)
    {
        AUnsigned = false;
        ANarrow = false;
        switch (AArg.kind()) {
        case FormatArg::Int:
            AValue = AArg.asInt();
            ANarrow = AArg.isNarrow();
            return true;
        case FormatArg::UInt:
            AUnsigned = true;
            AUValue = AArg.asUInt();
            return true;
        case FormatArg::Variant: {
            const QVariant &v = AArg.asVariant();
            const auto type = v.typeId();
            if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Bool
                || type == QMetaType::Short || type == QMetaType::Char
                || type == QMetaType::SChar) {
                AValue = v.toLongLong();
                ANarrow = type != QMetaType::LongLong;
                return true;
            }
            if (type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::UShort
                || type == QMetaType::UChar) {
                AUnsigned = true;
                AUValue = v.toULongLong();
                return true;
            }
            return false;
        }
        default:
            return false;
        }
    }

    bool FloatOf(const FormatArg &AArg, double &AValue)
    {
        if (AArg.kind() == FormatArg::Float) {
            AValue = AArg.asFloat();
            return true;
        }
        if (AArg.kind() == FormatArg::Variant) {
            bool ok = false;
            const QVariant &v = AArg.asVariant();
            if (v.typeId() == QMetaType::QString)
                return false;
            AValue = v.toDouble(&ok);
            return ok;
        }
        return false;
    }

    bool TextOf(const FormatArg &AArg, QString &AValue)
    {
        if (AArg.kind() == FormatArg::Text) {
            AValue = AArg.asText();
            return true;
        }
        if (AArg.kind() == FormatArg::Variant) {
            const QVariant &v = AArg.asVariant();
            // Spelled here because QVariant would give "true" and "false" in lower case.
            if (v.typeId() == QMetaType::Bool) {
                AValue = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
                return true;
            }
            if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
                AValue = FloatToStr(v.toDouble());
                return true;
            }
            if (!v.canConvert<QString>())
                return false;
            AValue = v.toString();
            return true;
        }
        return false;
    }

    QString Convert(const FormatSpec &ASpec)
    {
        // Other letters become 0 and end in the default branch; a bare cast would cut U+0165 to
        // 0x65, the letter e.
        const char type = static_cast<char>(ASpec.Type.unicode() < 128 ? ASpec.Type.unicode() : 0);
        switch (type) {
        case 'd':
        case 'u':
        case 'x':
            return IntegerText(Take(), type, ASpec.Precision);
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm':
            return FloatText(Take(), type, ASpec.Precision);
        case 's': {
            QString text;
            if (!TextOf(Take(), text))
                Fail();
            // For text the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
            return ASpec.Precision >= 0 ? text.left(ASpec.Precision) : text;
        }
        case 'p': {
            const FormatArg &arg = Take();
            if (arg.kind() != FormatArg::Pointer)
                Fail();
            return IntToHex(arg.asPointer(), 2 * sizeof(void *));
        }
        default:
            Fail();
        }
    }

    QString IntegerText(const FormatArg &AArg, char AType, int APrecision)
    {
        int64_t value = 0;
        uint64_t uvalue = 0;
        bool isUnsigned = false;
        bool narrow = false;
        if (!IntegerOf(AArg, value, isUnsigned, uvalue, narrow))
            Fail();
        QString digits;
        bool negative = false;
        if (AType == 'x') {
            // A narrow value is cut to 32 bits before it is widened, so an int of -1 gives
            // FFFFFFFF and an int64_t of -1 sixteen F digits.
            const uint64_t bits = isUnsigned ? uvalue
                : narrow                     ? static_cast<uint32_t>(value)
                                             : static_cast<uint64_t>(value);
            digits = QString::number(bits, 16).toUpper();
        } else if (AType == 'u') {
            const uint64_t bits = isUnsigned ? uvalue : static_cast<uint32_t>(value);
            digits = QString::number(bits);
        } else if (isUnsigned) {
            digits = QString::number(uvalue);
        } else {
            negative = value < 0;
            // Negating the smallest int64_t would overflow; adding 1 before the negation and again
            // after it, unsigned, gives 9223372036854775808.
            digits = negative ? QString::number(static_cast<uint64_t>(-(value + 1)) + 1)
                              : QString::number(value);
        }
        // Precision is the least number of digits and leaves the sign out: "%.3d" of -5 gives
        // -005.
        if (APrecision > digits.size())
            digits.prepend(QString(APrecision - digits.size(), QLatin1Char('0')));
        return negative ? QLatin1Char('-') + digits : digits;
    }

    QString FloatText(const FormatArg &AArg, char AType, int APrecision)
    {
        double value = 0;
        // Like Delphi, integers are refused for the float specifiers.
        if (!FloatOf(AArg, value))
            Fail();
        if (std::isnan(value))
            return QStringLiteral("NAN");
        if (std::isinf(value))
            return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
        switch (AType) {
        case 'f':
            return FixedText(value, APrecision < 0 ? 2 : APrecision);
        case 'e':
            return ScientificText(value, APrecision);
        case 'g':
            return FloatToStr(value);
        case 'n':
        case 'm':
        default:
            return NumberText(value, APrecision < 0 ? 2 : APrecision);
        }
    }
};

} // namespace

QString FormatList(const QString &APattern, FormatArgs AArgs)
{
    return Formatter(APattern, AArgs).Run();
}

// Appends in place without a temporary for the whole result. If a specifier raises, what was
// appended before it stays in AText.
void FormatListTo(QString &AText, const QString &APattern, FormatArgs AArgs)
{
    Formatter(APattern, AArgs).RunTo(AText);
}

QString IntToStr(int64_t AValue)
{
    return QString::number(AValue);
}

QString IntToHex(uint64_t AValue, int ADigits)
{
    QString text = QString::number(AValue, 16).toUpper();
    // ADigits is a minimum: 255 with 4 gives 00FF, and longer numbers are not cut.
    if (text.size() < ADigits)
        text.prepend(QString(ADigits - text.size(), QLatin1Char('0')));
    return text;
}

QString FloatToStr(double AValue)
{
    if (std::isnan(AValue))
        return QStringLiteral("NAN");
    if (std::isinf(AValue))
        return AValue > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Negative zero ends here too and gets no minus.
    if (AValue == 0)
        return QStringLiteral("0");
    // Significant digits: the shortest round trip, cut to 15 digits where it is longer.
    char buffer[64];
    auto [end, ec]
        = std::to_chars(buffer, buffer + sizeof buffer, AValue, std::chars_format::scientific);
    std::string sci(buffer, ec == std::errc() ? end : buffer);
    size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    int exponent = std::stoi(sci.substr(e + 1));
    std::string digits;
    // Only the digits are kept, with the point implied after the first: 123.45 is 12345 with
    // exponent 2.
    for (char c : mantissa)
        if (c >= '0' && c <= '9')
            digits += c;
    if (digits.size() > 15) {
        // 0.1 + 0.2 needs 17 digits (0.30000000000000004); 15 give 3 and zeros, and the zeros are
        // stripped below, leaving 0.3.
        auto [end15, ec15] = std::to_chars(
            buffer, buffer + sizeof buffer, AValue, std::chars_format::scientific, 14);
        sci.assign(buffer, ec15 == std::errc() ? end15 : buffer);
        e = sci.find('e');
        // Read again because rounding can carry: 9.999999999999999 becomes 1.00000000000000e+01.
        exponent = std::stoi(sci.substr(e + 1));
        digits.clear();
        for (char c : sci.substr(0, e))
            if (c >= '0' && c <= '9')
                digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const bool negative = AValue < 0;
    std::string text;
    // Scientific form outside exponents -5 to 14: 0.00001 stays as it is, 0.000001 becomes 1E-6
    // and 1e15 becomes 1E15.
    if (exponent >= 15 || exponent < -5) {
        // Appended piece by piece: "literal" + std::string trips a false -Wrestrict in GCC 12.
        text = digits.substr(0, 1);
        if (digits.size() > 1)
            text.append(1, '.').append(digits, 1);
        text.append(1, 'E').append(std::to_string(exponent));
    } else if (exponent < 0) {
        // 0.00012 is 12 with exponent -4, so three zeros go between the point and the digits.
        text.assign("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
    } else {
        const size_t whole = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            // 12 with exponent 3 needs four whole digits and is filled up to 1200.
            text = digits + std::string(whole - digits.size(), '0');
        } else {
            text = digits.substr(0, whole) + "." + digits.substr(whole);
        }
    }
    return QString::fromLatin1((negative ? "-" : "") + text);
}

// Takes decimal digits, or hex after "$" or "0x", with blanks around it. On failure AValue becomes
// 0 and does not keep its old value.
bool TryStrToInt64(const QString &S, int64_t &AValue)
{
    const QString text = S.trimmed();
    bool ok = false;
    if (text.startsWith(QLatin1Char('$')))
        AValue = text.mid(1).toLongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        AValue = text.mid(2).toLongLong(&ok, 16);
    else
        AValue = text.toLongLong(&ok, 10);
    return ok && text == S.trimmed() && !text.isEmpty();
}

int64_t StrToInt64(const QString &S)
{
    int64_t value = 0;
    if (!TryStrToInt64(S, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(S));
    return value;
}

int StrToInt(const QString &S)
{
    // Parsed in 64 bits first, so that 2147483648 is refused instead of wrapping.
    const int64_t value = StrToInt64(S);
    if (value < INT32_MIN || value > INT32_MAX)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(S));
    return static_cast<int>(value);
}

bool TryStrToFloat(const QString &S, double &AValue)
{
    const std::string text = S.trimmed().toStdString();
    if (text.empty())
        return false;
    // Decimal notation only: the texts "nan", "inf" and "infinity" are malformed numbers here.
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'))
            return false;
    const char *first = text.data();
    // std::from_chars does not accept a leading plus.
    if (*first == '+')
        ++first;
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value);
    // The whole text must be used up, so "1.5.2" fails, as does 1e999, which no double can hold.
    // AValue is untouched on failure.
    if (ec != std::errc() || ptr != text.data() + text.size())
        return false;
    AValue = value;
    return true;
}

double StrToFloat(const QString &S)
{
    double value = 0;
    if (!TryStrToFloat(S, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(S));
    return value;
}

// Letters outside ASCII stay as they are, and the length never changes.
QString LowerCase(const QString &S)
{
    QString result = S;
    for (QChar &c : result)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return result;
}

QString UpperCase(const QString &S)
{
    QString result = S;
    for (QChar &c : result)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    return result;
}

bool SameText(const QString &S1, const QString &S2)
{
    // The cheap length test loses no match, since LowerCase keeps the length.
    return S1.size() == S2.size() && LowerCase(S1) == LowerCase(S2);
}

bool ContainsText(const QString &AText, const QString &ASubText)
{
    // An empty ASubText is found in any text.
    return LowerCase(AText).contains(LowerCase(ASubText));
}

// Cuts everything up to U+0020 at both ends, control characters included, but keeps a no-break
// space, which QString::trimmed would remove. Text of blanks only becomes empty.
QString Trim(const QString &S)
{
    qsizetype first = 0;
    qsizetype last = S.size();
    while (first < last && S[first].unicode() <= 0x20)
        ++first;
    while (last > first && S[last - 1].unicode() <= 0x20)
        --last;
    return S.mid(first, last - first);
}
