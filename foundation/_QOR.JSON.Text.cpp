// The text forms of the JSON model: reader, compact and pretty writers, escapes, files and
// the PHP-style and session forms.
#include "_QOR.JSON.Text.h"
#include "_QOR.JSON.Php.h"
#include "_QOR.JSON.Reader.h"
#include "_QOR.JSON.Utf8.h"

#include "_QOR.JSON.h"
#include "files/AtomicFile.h"

#include <QFile>
#include <QIODevice>
#include <QStringConverter>
#include <QStringList>

#include <charconv>
#include <cmath>

namespace QorJsonText {

namespace {

int HexValue(char16_t AUnit)
{
    if (AUnit >= u'0' && AUnit <= u'9')
        return AUnit - u'0';
    if (AUnit >= u'a' && AUnit <= u'f')
        return AUnit - u'a' + 10;
    if (AUnit >= u'A' && AUnit <= u'F')
        return AUnit - u'A' + 10;
    return -1;
}

} // namespace

QString Unescape(QStringView AText)
{
    // No escape makes the text longer, so the result is written into room of the input's size.
    QString result(AText.size(), Qt::Uninitialized);
    result.truncate(UnescapeInto(AText, reinterpret_cast<char16_t *>(result.data())));
    return result;
}

qsizetype UnescapeInto(QStringView AText, char16_t *AOut)
{
    const qsizetype length = AText.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(AText.data());
    char16_t *out = AOut;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = units[i];
        if (unit != u'\\' || i + 1 >= length) {
            *out++ = unit;
            continue;
        }
        const char16_t next = units[i + 1];
        switch (next) {
        case u'"':
        case u'\\':
            *out++ = next;
            break;
        case u'b':
            *out++ = 8;
            break;
        case u'f':
            *out++ = 12;
            break;
        case u'n':
            *out++ = 10;
            break;
        case u'r':
            *out++ = 13;
            break;
        case u't':
            *out++ = 9;
            break;
        case u'u': {
            // Four hexadecimal digits (fewer at the end of the text); 0 when they are none.
            const QStringView digits = AText.mid(i + 2, 4);
            int value = 0;
            for (QChar digit : digits) {
                const int v = HexValue(digit.unicode());
                if (v < 0) {
                    value = 0;
                    break;
                }
                value = value * 16 + v;
            }
            *out++ = static_cast<char16_t>(value);
            i += 4; // six units in all with the backslash and the "u"
            break;
        }
        default:
            *out++ = unit;
            *out++ = next;
        }
        ++i;
    }
    return out - AOut;
}

namespace {

// The ASCII units of a short token, or False when it holds another unit or is too long.
bool ToAscii(QStringView AText, char *ABuffer, size_t ASize)
{
    if (static_cast<size_t>(AText.size()) >= ASize)
        return false;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t unit = AText[i].unicode();
        if (unit >= 128)
            return false;
        ABuffer[i] = static_cast<char>(unit);
    }
    return true;
}

} // namespace

template<class TText, class TUnit>
void TGrowingBuffer<TText, TUnit>::Grow(qsizetype ACapacity)
{
    FText.resize(ACapacity);
    FData = reinterpret_cast<TUnit *>(FText.data());
    FCapacity = ACapacity;
}

template class TGrowingBuffer<QString, char16_t>;
template class TGrowingBuffer<QByteArray, char>;

namespace {

// The shortest plain text of a value with few decimals (prices, amounts, halves), found without
// the general conversion: the fewest decimals D for which an integer M gives back the very
// value as M / 10^D. Both M and 10^D are exact doubles and the division is correctly rounded,
// so the text "M / 10^D" reads back as the value; within 2^52 at most one integer can, so it is
// the shortest text. False when more decimals would be needed.
bool TryFormatFewDecimals(double AValue, char *ABuffer, size_t ASize, size_t &ALength)
{
    static constexpr double Scales[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    static constexpr int MaxDecimals = 6;
    const double magnitude = std::fabs(AValue);
    for (int decimals = 0; decimals <= MaxDecimals; ++decimals) {
        const double scaled = magnitude * Scales[decimals];
        if (scaled >= 4503599627370496.0) // 2^52
            return false;
        const double whole = std::nearbyint(scaled);
        if (whole / Scales[decimals] != magnitude)
            continue;
        // At most 15 significant digits (M has no trailing zero once it has decimals).
        if (whole >= 1e15)
            return false;
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, uint64_t(whole));
        int count = int(end - digits);
        char *out = ABuffer;
        if (size_t(count + decimals + 3) > ASize)
            return false;
        if (AValue < 0)
            *out++ = '-';
        if (count <= decimals) {
            // 0.00ddd: zeros between the point and the digits.
            *out++ = '0';
            *out++ = '.';
            for (int i = count; i < decimals; ++i)
                *out++ = '0';
            std::memcpy(out, digits, size_t(count));
            out += count;
        } else {
            std::memcpy(out, digits, size_t(count - decimals));
            out += count - decimals;
            if (decimals > 0) {
                *out++ = '.';
                std::memcpy(out, digits + count - decimals, size_t(decimals));
                out += decimals;
            }
        }
        ALength = size_t(out - ABuffer);
        return true;
    }
    return false;
}

} // namespace

bool TryFormatPlainFloat(double AValue, char *ABuffer, size_t ASize, size_t &ALength)
{
    const double magnitude = std::fabs(AValue);
    if (!(magnitude >= 1e-5 && magnitude < 1e15))
        return false;
    if (TryFormatFewDecimals(AValue, ABuffer, ASize, ALength))
        return true;
    const auto [end, ec]
        = std::to_chars(ABuffer, ABuffer + ASize, AValue, std::chars_format::fixed);
    if (ec != std::errc())
        return false;
    // Significant digits: without leading zeros, and without the trailing zeros of a whole number.
    int significant = 0;
    int trailingZeros = 0;
    bool started = false;
    bool fraction = false;
    for (const char *p = ABuffer; p != end; ++p) {
        if (*p == '.') {
            fraction = true;
            continue;
        }
        if (*p < '0' || *p > '9' || (!started && *p == '0'))
            continue;
        started = true;
        ++significant;
        trailingZeros = *p == '0' ? trailingZeros + 1 : 0;
    }
    if (!fraction)
        significant -= trailingZeros;
    if (significant > 15)
        return false;
    ALength = static_cast<size_t>(end - ABuffer);
    return true;
}

bool TryReadInt64(QStringView AText, int64_t &AValue)
{
    // A sign and up to 17 digits cannot leave the 64-bit range: read them directly.
    if (!AText.isEmpty() && AText.size() <= 18) {
        const char16_t *unit = reinterpret_cast<const char16_t *>(AText.data());
        const char16_t *end = unit + AText.size();
        const bool negative = *unit == u'-';
        if (*unit == u'-' || *unit == u'+')
            ++unit;
        int64_t value = 0;
        const char16_t *digit = unit;
        for (; digit != end && *digit >= u'0' && *digit <= u'9'; ++digit)
            value = value * 10 + (*digit - u'0');
        if (digit == end && unit != end) {
            AValue = negative ? -value : value;
            return true;
        }
    }
    char buffer[32];
    if (AText.isEmpty() || !ToAscii(AText, buffer, sizeof buffer))
        return false;
    const char *first = buffer;
    const char *last = buffer + AText.size();
    if (*first == '+')
        ++first;
    if (first == last || (*first == '-' && first + 1 == last))
        return false;
    const auto [end, ec] = std::from_chars(first, last, AValue);
    return ec == std::errc() && end == last;
}

bool TryReadFloat(QStringView AText, double &AValue)
{
    char buffer[64];
    if (AText.isEmpty() || !ToAscii(AText, buffer, sizeof buffer)) {
        if (AText.size() < 64)
            return false;
        double value = 0;
        if (!::TryStrToFloat(AText.toString(), value))
            return false;
        AValue = value;
        return true;
    }
    const char *first = buffer;
    const char *last = buffer + AText.size();
    if (*first == '+' && first + 1 != last && first[1] != '-' && first[1] != '+')
        ++first;
    // Only decimal notation: no "inf", "nan" or hexadecimal floats.
    for (const char *p = first; p != last; ++p)
        if (!((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E' || *p == '-'
                || *p == '+'))
            return false;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end != last)
        return false;
    AValue = value;
    return true;
}

namespace {

// Every line of a text followed by CR LF (TText: QString or QByteArray).
template<class TText, class TView>
TText LinesEndedByCrLf(TView AText)
{
    TText joined;
    joined.reserve(AText.size() + AText.size() / 16);
    qsizetype lineStart = 0;
    const qsizetype length = AText.size();
    for (qsizetype i = 0; i < length; ++i) {
        const auto unit = AText[i];
        if (unit != '\r' && unit != '\n')
            continue;
        joined += AText.sliced(lineStart, i - lineStart);
        joined += "\r\n";
        if (unit == '\r' && i + 1 < length && AText[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
    if (lineStart < length) {
        joined += AText.sliced(lineStart);
        joined += "\r\n";
    }
    return joined;
}

} // namespace

// A stream's text: the encoding from its byte-order mark, else UTF-8; every line followed by
// CR LF.
QString StreamText(const QByteArray &ABytes)
{
    const auto encoding = QStringConverter::encodingForData(ABytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    const QString text = decoder(ABytes);
    return LinesEndedByCrLf<QString>(QStringView(text));
}

std::optional<QByteArray> StreamUtf8(const QByteArray &ABytes)
{
    const auto encoding = QStringConverter::encodingForData(ABytes);
    if (encoding.value_or(QStringConverter::Utf8) != QStringConverter::Utf8)
        return std::nullopt;
    // The decode of StreamText leaves out a sequence the bytes end within.
    const qsizetype heldBack = QorJsonUtf8::HeldBackAtEnd(ABytes);
    if (heldBack < 0)
        return std::nullopt;
    // A leading mark is no part of the first line; the UTF-8 reader drops it as the decode does.
    const QByteArrayView text = QByteArrayView(ABytes).first(ABytes.size() - heldBack);
    const qsizetype mark = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    return text.first(mark).toByteArray() + LinesEndedByCrLf<QByteArray>(text.sliced(mark));
}

QString JoinLines(const QStringList &ALines)
{
    QString text;
    for (const QString &line : ALines) {
        text += line;
        text += u"\r\n";
    }
    return text;
}

} // namespace QorJsonText

using namespace QorJsonText;

// The JSON model's side of the shared text forms.
struct TJSONTextTraits
{
    using Container = TJSONObject;
    using Value = TJSONValue;
    // The reader collects values by value; the container takes them over by move.
    using ItemCell = TJSONValue;
    using MemberCell = TJSONObject::TMember;
    // Keys this short are copied into the member when the object takes them over.
    static constexpr qsizetype ViewedKeyUnits = TJSONKey::InlineUnits;
    static Value &NewItem(std::vector<ItemCell> &AItems) { return AItems.emplace_back(); }
    static Value &NewMember(std::vector<MemberCell> &AMembers, QString &&AKey)
    {
        return AMembers.emplace_back(std::move(AKey), TJSONValue()).second;
    }
    // Lists of scalars are handed over as their texts, which the list keeps packed.
    static constexpr bool PacksLists = true;
    static void AdoptTexts(Container &AContainer, const std::vector<char16_t> &AUnits,
        const std::vector<uint32_t> &AEnds)
    {
        AContainer.AdoptTexts(AUnits.data(), AEnds.data(), uint32_t(AEnds.size()));
    }
    static const QorJsonPacked::TPackedList *PackedOf(const Container &AContainer)
    {
        return AContainer.Packed();
    }

    static constexpr char16_t Bom[3] = {0xEF, 0xBB, 0xBF};

    [[noreturn]] static void RaiseExpected(const QString &AUnit)
    {
        throw EJSONError("Parsing error: invalid char \"%s\"", {AUnit});
    }
    [[noreturn]] static void RaiseListChar(const QString &AUnit)
    {
        throw EJSONError("Invalid character found: \"%s\".", {AUnit});
    }
    [[noreturn]] static void RaiseObjectChar(const QString &AUnit)
    {
        throw EJSONError("Invalid character found \"%s\".", {AUnit});
    }
    [[noreturn]] static void RaiseTooDeep()
    {
        throw EJSONError("Parsing error: nesting deeper than %d levels", {MaxDepth});
    }
    [[noreturn]] static void RaiseUnaligned(
        const QString &ABefore, const QString &AFrom, const QString &AText)
    {
        throw EJSONError("Unaligned parsing: ...%s^%s... %s", {ABefore, AFrom, AText});
    }
    [[noreturn]] static void RaiseUnsupported(const QString &ABefore, const QString &AFrom)
    {
        throw EJSONError("Unsupported value type unserialization: ...%s^%s...", {ABefore, AFrom});
    }

    static void CheckObject(Container &AContainer)
    {
        if (AContainer.IsList())
            throw EJSONError("TJSONObject is initialized as list not as object.");
    }
    static Value &AddItem(Container &AContainer) { return AContainer.Add(); }
    static Value &MemberOf(Container &AContainer, const QString &AKey)
    {
        return AContainer.Values(AKey);
    }
    static Container &MakeObject(Value &AValue) { return AValue.ToObject(); }
    static Container &MakeList(Value &AValue) { return AValue.ToList(); }
    static void ChangeToList(Container &AContainer) { AContainer.ChangeToList(); }
    // A value read as an array whose entries made it a list is a list value.
    static void MatchKindToContainer(Value &AValue)
    {
        if (AValue.FType == vtObject && AValue.AsObject()->IsList())
            AValue.FType = vtList;
    }
    static void ChangeToObject(Container &AContainer) { AContainer.ChangeToObject(); }
    // Items read in one go, appended to the list (an object becomes a list first).
    static void AdoptItems(Container &AContainer, std::vector<ItemCell> &AItems)
    {
        AContainer.AdoptItems(AItems);
    }
    static void AdoptMembers(Container &AContainer, std::vector<TJSONObject::TMember> &AMembers,
        QorJsonText::TMemberOrder *AOrder)
    {
        AContainer.AdoptMembers(AMembers, AOrder);
    }

    // A bare value in an object: an integer, a float, null, a Boolean or a text.
    static void SetBare(Value &AValue, QStringView AToken)
    {
        if (IsIntegerToken(AToken, true)) {
            int64_t number = 0;
            if (!TryReadInt64(AToken, number))
                number = 0;
            if (number > INT32_MAX || number < INT32_MIN)
                AValue.SetAsInt64(number);
            else
                AValue.SetAsInteger(static_cast<int32_t>(number));
        } else if (IsFloatToken(AToken)) {
            double number = 0;
            AValue.SetAsFloat(TryReadFloat(AToken, number) ? number : 0.0);
        } else if (IsBareWord(AToken, u"null")) {
            AValue.Clear();
        } else if (IsBareWord(AToken, u"true")) {
            AValue.SetAsBoolean(true);
        } else if (IsBareWord(AToken, u"false")) {
            AValue.SetAsBoolean(false);
        } else {
            AValue.SetAsString(AToken.toString());
        }
    }

    static bool IsList(const Container &AContainer) { return AContainer.FIsList; }
    static int Count(const Container &AContainer) { return AContainer.ItemCount(); }
    static const Value &Item(const Container &AContainer, int AIndex)
    {
        return AContainer.Item(AIndex);
    }
    static QStringView Key(const Container &AContainer, int AIndex)
    {
        return AContainer.Member(AIndex).Key.View();
    }
    static const Value &MemberAt(const Container &AContainer, int AIndex)
    {
        return AContainer.Member(AIndex).Value;
    }
    static const Container *ContainerOf(const Value &AValue)
    {
        return AValue.IsContainer() ? AValue.FData.Container : nullptr;
    }
    static QStringView Text(const Value &AValue) { return AValue.TextView(); }
    template<class TOut>
    static void AppendScalar(TOut &AOut, const Value &AValue)
    {
        QorJsonText::AppendScalar<TJSONTextTraits, TOut>(AOut, AValue);
    }
};

namespace {

using Traits = TJSONTextTraits;

QString SimpleList(const TJSONObject &AList, bool APretty)
{
    return SimpleListText<Traits>(AList, APretty);
}

// Writes ACount blanks.
template<class TOut>
void AppendBlanks(TOut &AOut, int ACount)
{
    static constexpr char Blanks[]
        = "                                                                ";
    constexpr int Most = int(sizeof Blanks) - 1;
    for (; ACount > 0; ACount -= Most)
        AOut += QLatin1StringView(Blanks, std::min(ACount, Most));
}

// The end of a pretty line: an optional comma, then CR LF.
template<class TOut>
void EndLine(TOut &AOut, bool AComma)
{
    AOut += AComma ? u",\r\n" : u"\r\n";
}

// The pretty lines of a container, indented by ALevel blanks, each followed by CR LF.
template<class TOut>
void WritePrettyLines(TOut &AOut, const TJSONObject &AContainer, int ALevel, bool AIsLast)
{
    const int count = Traits::Count(AContainer);
    AppendBlanks(AOut, ALevel);
    if (count == 0) {
        AOut += u"{}";
        EndLine(AOut, !AIsLast);
        return;
    }
    if (Traits::IsList(AContainer)) {
        if (!AContainer.HasComplexList()) {
            AppendSimpleList<Traits>(AOut, AContainer, true);
            EndLine(AOut, !AIsLast);
            return;
        }
        AOut += u"[\r\n";
        for (int i = 0; i < count; ++i) {
            const TJSONValue &item = Traits::Item(AContainer, i);
            const bool last = i == count - 1;
            if (const TJSONObject *sub = Traits::ContainerOf(item)) {
                WritePrettyLines(AOut, *sub, ALevel + 2, last);
            } else {
                AppendBlanks(AOut, ALevel + 2);
                Traits::AppendScalar(AOut, item);
                EndLine(AOut, !last);
            }
        }
        AppendBlanks(AOut, ALevel);
        AOut += u']';
        EndLine(AOut, !AIsLast);
        return;
    }
    AOut += u"{\r\n";
    for (int i = 0; i < count; ++i) {
        const TJSONValue &value = Traits::MemberAt(AContainer, i);
        const bool last = i == count - 1;
        AppendBlanks(AOut, ALevel + 2);
        const TJSONObject *sub = Traits::ContainerOf(value);
        if (sub != nullptr && !(Traits::IsList(*sub) && !sub->HasComplexList())) {
            AppendQuoted(AOut, Traits::Key(AContainer, i), u':');
            AOut += u"\r\n";
            WritePrettyLines(AOut, *sub, ALevel + 2, last);
            continue;
        }
        AppendQuoted(AOut, Traits::Key(AContainer, i), u':');
        AOut += u' ';
        if (sub != nullptr)
            AppendSimpleList<Traits>(AOut, *sub, true);
        else
            Traits::AppendScalar(AOut, value);
        EndLine(AOut, !last);
    }
    AppendBlanks(AOut, ALevel);
    AOut += u'}';
    EndLine(AOut, !AIsLast);
}

// The compact or the pretty text of a container into AOut.
template<class TOut>
void WriteText(TOut &AOut, const TJSONObject &AContainer, bool APretty)
{
    if (APretty)
        WritePrettyLines(AOut, AContainer, 0, true);
    else
        WritePacked<Traits, TOut>(AOut, AContainer, true);
}

} // namespace

QString JSONEscapeString(const QString &ASource)
{
    QString result;
    result.reserve(ASource.size() + 8);
    AppendEscaped(result, ASource);
    return result;
}

QString JSONUnescapeString(const QString &ASource)
{
    return Unescape(ASource);
}

// ---------------------------------------------------------------------------------------------
// TJSONValue

QString TJSONValue::GetJsonString() const
{
    QString text;
    Traits::AppendScalar(text, *this);
    return text;
}

QString TJSONValue::PhpSerialize() const
{
    QString text;
    PhpWriteValue<Traits>(text, *this);
    return text;
}

bool TJSONValue::PhpUnserialize(const QString &SerializeStr)
{
    int position = 0;
    UnserializeValue(SerializeStr, static_cast<int>(SerializeStr.size()), position);
    return position > 0;
}

void TJSONValue::UnserializeValue(const QString &SerializeStr, int ALength, int &APos)
{
    TPhpReader<Traits>(SerializeStr, ALength).ReadValue(*this, APos, 0);
}

// ---------------------------------------------------------------------------------------------
// TJSONObject

void TJSONObject::Parse(const QString &S)
{
    Clear();
    TReader<Traits> reader(S);
    if (!reader.ReadTop(*this))
        throw EJSONError("Cannot parse JSON: %s", {S});
}

void TJSONObject::ParseUtf8(QByteArrayView S)
{
    Clear();
    TReader<Traits, char8_t> reader(S);
    if (!reader.ReadTop(*this))
        throw EJSONError("Cannot parse JSON: %s", {QString::fromUtf8(S)});
}

QString TJSONObject::GetJsonString(bool APretty) const
{
    TTextBuffer text;
    WriteText(text, *this, APretty);
    return text.Take();
}

QByteArray TJSONObject::GetJsonUtf8(bool APretty) const
{
    TUtf8Buffer bytes;
    WriteText(bytes, *this, APretty);
    return bytes.Take();
}

QString TJSONObject::GetJsonHead(qsizetype AMaxLength, qsizetype *ATotalBytes) const
{
    THeadBuffer head(AMaxLength, ATotalBytes == nullptr);
    try {
        WritePacked<Traits, THeadBuffer>(head, *this, true);
    } catch (const THeadBuffer::TFull &) {
        // the head is complete; the rest is not needed
    }
    if (ATotalBytes)
        *ATotalBytes = head.Bytes();
    return head.Head();
}

QString TJSONObject::GetSimpleListString(bool Pretty) const
{
    return SimpleList(*this, Pretty);
}

void TJSONObject::LoadFromFile(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EJSONError("Cannot open file \"%s\". %s", {AFileName, file.errorString()});
    LoadFromStream(file);
}

void TJSONObject::LoadFromStream(QIODevice &AStream)
{
    const QByteArray bytes = AStream.readAll();
    if (const std::optional<QByteArray> utf8 = StreamUtf8(bytes))
        ParseUtf8(*utf8);
    else
        Parse(StreamText(bytes));
}

void TJSONObject::SaveToFile(const QString &FileName) const
{
    try {
        WriteFileAtomically(FileName, GetJsonUtf8(true));
    } catch (const EFileWriteError &AError) {
        throw EJSONError(AError.Message());
    }
}

void TJSONObject::SaveToStream(QIODevice &Stream) const
{
    const QByteArray bytes = GetJsonUtf8(true);
    if (Stream.write(bytes) != bytes.size())
        throw EJSONError("Cannot write the JSON text. %s", {Stream.errorString()});
}

QString TJSONObject::PhpSerialize() const
{
    QString text;
    PhpWriteContainer<Traits>(text, *this);
    return text;
}

bool TJSONObject::PhpUnserialize(const QString &SerializeStr)
{
    return PhpReadTop<Traits>(*this, SerializeStr);
}

void TJSONObject::UnserializeObject(const QString &SerializeStr, int ALength, int &APos)
{
    TPhpReader<Traits>(SerializeStr, ALength).ReadContainer(*this, APos, 1);
}

QString TJSONObject::SessionSerialize() const
{
    return SessionWrite<Traits>(*this);
}

bool TJSONObject::SessionUnserialize(const QString &SerializeStr)
{
    return SessionRead<Traits>(*this, SerializeStr);
}
