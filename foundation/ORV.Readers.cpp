/*
 * Converts the selected property to the type a control asks for, switching on its kind and
 * refusing what does not fit. A derived reader supplies Get and the raw reads; the typed readings
 * here combine them, and Read and Bind add the selection step. Each reading acts on whatever Get
 * selected last, so Get comes first. Kinds that break out of a switch end in RaiseInvalid, which
 * throws.
 */
#include "ORV.Readers.h"

#include "DAX.SysUtils.h"

#include <limits>

namespace {

// Boolean words in pairs: the word at an even position is false, the one after it true.
const QStringList &BooleanWords()
{
    // Parity carries the meaning: "off" at index 4 is false, "on" at 5 is true. New words must be
    // added in pairs, false first.
    static const QStringList words = {"0", "1", "false", "true", "off", "on", "no", "yes"};
    return words;
}

// Name=value lines: the index of the line whose name is AName (a-z folded), -1 when none.
qsizetype IndexOfName(const QStringList &AList, const QString &AName)
{
    // The name ends at the first "=", so a value may contain more of them. Lines without "=" are
    // skipped, and of several lines with one name the first is found.
    for (qsizetype i = 0; i < AList.size(); ++i) {
        const qsizetype separator = AList[i].indexOf(QLatin1Char('='));
        if (separator >= 0 && SameText(AList[i].left(separator), AName))
            return i;
    }
    return -1;
}

} // namespace

bool TQorValueReader::Get(const QString &APattern, FormatArgs AParams)
{
    // Formats first, then selects: pattern "item%d" with 3 selects "item3".
    return Get(FormatList(APattern, AParams));
}

void TQorValueReader::RaiseInvalid(const char *APattern) const
{
    // The value is put into the message through AsString, which has no refusing branch of its own
    // and so cannot call back here.
    throw EReaderError(QString::fromLatin1(APattern), {AsString()});
}

bool TQorValueReader::AsBoolean() const
{
    switch (_Type()) {
    case Type_Boolean:
        return _Boolean();
    case Type_Integer: {
        const int64_t value = _Integer();
        // Other integers, such as 2, leave the switch and are refused instead of counting as true.
        if (value == 0 || value == 1)
            return value == 1;
        break;
    }
    case Type_String: {
        const int index = TextIndex(_String(), BooleanWords());
        if (index >= 0)
            return index % 2 == 1;
        break;
    }
    default:
        break;
    }
    RaiseInvalid("Invalid boolean value: %s");
}

int32_t TQorValueReader::AsInteger() const
{
    switch (_Type()) {
    case Type_Integer: {
        const int64_t value = _Integer();
        // The check comes before the cast: 2147483648 is refused, where a bare cast would give a
        // negative number.
        if (value >= std::numeric_limits<int32_t>::min()
            && value <= std::numeric_limits<int32_t>::max())
            return static_cast<int32_t>(value);
        break;
    }
    case Type_String:
        return StrToInt(_String());
    default:
        break;
    }
    RaiseInvalid("Invalid integer value: %s");
}

double TQorValueReader::AsFloat() const
{
    switch (_Type()) {
    case Type_Integer:
        // Integers beyond 2^53 may be rounded, as a double cannot hold them all.
        return static_cast<double>(_Integer());
    case Type_Float:
        return _Float();
    case Type_String:
        return StrToFloat(_String());
    default:
        RaiseInvalid("Invalid float value: %s");
    }
}

QString TQorValueReader::AsString() const
{
    switch (_Type()) {
    case Type_Boolean:
        return QLatin1String(BOOLS[_Boolean() ? 1 : 0]);
    case Type_Integer:
        return IntToStr(_Integer());
    case Type_Float:
        return FloatToStr(_Float());
    // Text and null both take this path, so the result for null is whatever the source's _String
    // gives.
    default:
        return _String();
    }
}

TAlphaColor TQorValueReader::AsColor() const
{
    switch (_Type()) {
    case Type_Integer: {
        const int64_t value = _Integer();
        // The range joins signed and unsigned 32-bit numbers, so -16776961 and 4278190335 both
        // give the colour bits FF0000FF.
        if (value >= std::numeric_limits<int32_t>::min()
            && value <= std::numeric_limits<uint32_t>::max())
            return static_cast<TAlphaColor>(value);
        break;
    }
    case Type_String:
        return StrToAlphaColor(_String());
    default:
        break;
    }
    RaiseInvalid("Invalid color format: %s");
}

TDateTime TQorValueReader::AsDate() const
{
    switch (_Type()) {
    // Null stands for no date and gives 0, as it also does in AsDateTime and AsTime.
    case Type_Null:
        return 0;
    case Type_String:
        return StrToDate(_String());
    default:
        RaiseInvalid("Invalid date value: %s");
    }
}

TDateTime TQorValueReader::AsDateTime() const
{
    switch (_Type()) {
    case Type_Null:
        return 0;
    case Type_String:
        return StrToDateTime(_String());
    default:
        RaiseInvalid("Invalid datetime value: %s");
    }
}

TDateTime TQorValueReader::AsTime() const
{
    switch (_Type()) {
    case Type_Null:
        return 0;
    case Type_String:
        return StrToTime(_String());
    default:
        RaiseInvalid("Invalid time value: %s");
    }
}

TFontStyles TQorValueReader::AsFontStyle() const
{
    if (_Type() != Type_String)
        RaiseInvalid("Invalid font style value: %s");
    const QString text = _String();
    TFontStyles styles;
    // These are substring tests without word borders: "bold,italic" sets two styles, "semibold"
    // sets fsBold, and "Bold" sets none.
    if (text.contains(QLatin1String("bold")))
        styles.Include(fsBold);
    if (text.contains(QLatin1String("italic")))
        styles.Include(fsItalic);
    if (text.contains(QLatin1String("underline")))
        styles.Include(fsUnderline);
    return styles;
}

QStringList TQorValueReader::AsList(const QString &ASeparator, TListMode AMode) const
{
    if (_Type() != Type_String)
        RaiseInvalid("Invalid list value: %s");
    // The mode is carried over by number, so both TListMode enumerations must keep equal values
    // for equal meanings.
    return Explode(_String(), ASeparator, static_cast<DAX::TListMode>(static_cast<int32_t>(AMode)));
}

QStringList TQorValueReader::AsList(TListMode AMode) const
{
    return AsList(DefaultListSeparator, AMode);
}

TRuxVisibility TQorValueReader::AsVisibility() const
{
    switch (_Type()) {
    case Type_Boolean:
        return _Boolean() ? Is_Visible : Is_Hidden;
    case Type_Integer:
        switch (_Integer()) {
        case -1:
            return Is_Disabled;
        case 0:
            return Is_Hidden;
        case 1:
            return Is_Visible;
        default:
            break;
        }
        // The break inside the inner switch leaves only that one; this second break keeps a
        // refused integer from running into the text case.
        break;
    case Type_String:
        return _TRuxVisibility::FromString(_String());
    default:
        break;
    }
    RaiseInvalid("Invalid visibility value: %s");
}

// The type of AValue picks the overload and with it the conversion. If the conversion throws,
// AValue keeps its old value, because the assignment comes last.
bool TQorValueReader::Read(const QString &AName, bool &AValue)
{
    const bool found = Get(AName);
    if (found)
        AValue = AsBoolean();
    return found;
}

bool TQorValueReader::Read(const QString &AName, int32_t &AValue)
{
    const bool found = Get(AName);
    if (found)
        AValue = AsInteger();
    return found;
}

bool TQorValueReader::Read(const QString &AName, double &AValue)
{
    const bool found = Get(AName);
    if (found)
        AValue = AsFloat();
    return found;
}

bool TQorValueReader::Read(const QString &AName, QString &AValue)
{
    const bool found = Get(AName);
    if (found)
        AValue = AsString();
    return found;
}

bool TQorValueReader::Bind(const QString &AName, QStringList &AList)
{
    if (!Get(AName))
        return false;
    // The value is converted before the list is touched, so an exception leaves AList as it was.
    const QString value = AsString();
    const qsizetype index = IndexOfName(AList, AName);
    // An empty text removes the line if there is one and otherwise changes nothing; the result is
    // still true.
    if (value.isEmpty()) {
        if (index >= 0)
            AList.removeAt(index);
    } else if (index >= 0) {
        // The whole line is rewritten with the caller's spelling: "color=red" bound as "Color"
        // with blue becomes "Color=blue".
        AList[index] = AName + QLatin1Char('=') + value;
    } else {
        AList.append(AName + QLatin1Char('=') + value);
    }
    return true;
}
