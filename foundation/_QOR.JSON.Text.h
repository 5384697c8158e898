// The text forms shared by the JSON model (_QOR.JSON) and its legacy twin (PhpArrays): the
// growing text buffers, the escapes, numbers and the compact writer. The reader is in
// _QOR.JSON.Reader.h, the PHP-style form in _QOR.JSON.Php.h. Each model supplies a traits
// struct with its container operations, its errors and its rule for bare values.
#pragma once

#include "_QOR.JSON.Packed.h"
#include "rtl/SysUtils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace QorJsonText {

// The deepest nesting of containers the readers accept; deeper input is refused so that
// hostile text cannot exhaust the stack.
constexpr int MaxDepth = 512;

// Kinds as both models number them (the legacy model names 10 vtArray).
enum TKind {
    kUnassigned,
    kInteger,
    kInt64,
    kString,
    kNakedString,
    kFloat,
    kBoolean,
    kTime,
    kDate,
    kDateTime,
    kObject,
    kList
};

// How the members of an object were sorted: the reader keeps one per depth, so that objects
// that repeat the keys of the previous one are sorted without comparing their keys again.
struct TMemberOrder
{
    std::vector<QString> Keys; // the keys as read
    std::vector<uint32_t> Order; // the positions of the keys in ascending key order
    bool Unique = true; // no two keys are equal
    bool Valid = false;
};

// A growing text that the writers fill unit by unit, with fewer checks than QString::append.
class TTextBuffer
{
public:
    explicit TTextBuffer(qsizetype ACapacity = 256) { Grow(ACapacity); }

    void append(const QChar *AUnits, qsizetype ALength)
    {
        Ensure(ALength);
        std::memcpy(FData + FLength, AUnits, static_cast<size_t>(ALength) * sizeof(char16_t));
        FLength += ALength;
    }
    TTextBuffer &operator+=(char16_t AUnit)
    {
        Ensure(1);
        FData[FLength++] = AUnit;
        return *this;
    }
    TTextBuffer &operator+=(QChar AUnit) { return *this += AUnit.unicode(); }
    TTextBuffer &operator+=(const char16_t *ALiteral)
    {
        append(reinterpret_cast<const QChar *>(ALiteral),
            static_cast<qsizetype>(std::char_traits<char16_t>::length(ALiteral)));
        return *this;
    }
    TTextBuffer &operator+=(QStringView AText)
    {
        append(AText.data(), AText.size());
        return *this;
    }
    TTextBuffer &operator+=(QLatin1StringView AText)
    {
        Ensure(AText.size());
        for (char c : AText)
            FData[FLength++] = static_cast<unsigned char>(c);
        return *this;
    }
    QString Take()
    {
        FText.resize(FLength);
        return std::move(FText);
    }
    // Room for AMost units at the end: the writer fills it directly and says where it stopped.
    char16_t *Room(qsizetype AMost)
    {
        Ensure(AMost);
        return FData + FLength;
    }
    void Filled(char16_t *AEnd) { FLength = AEnd - FData; }

private:
    // The check stays small enough to be inlined into every append; growing is out of line.
    void Ensure(qsizetype AMore)
    {
        if (FLength + AMore > FCapacity) [[unlikely]]
            Grow(std::max(FCapacity * 2, FLength + AMore));
    }
    void Grow(qsizetype ACapacity);

    QString FText;
    char16_t *FData = nullptr;
    qsizetype FLength = 0;
    qsizetype FCapacity = 0;
};

// A text sink that keeps only the first units it is given and counts the UTF-8 length of all
// of them: the head of a long text without building the text. With AStopWhenFull it raises
// TFull once the head is complete, so the writer stops early.
class THeadBuffer
{
public:
    struct TFull
    { };

    explicit THeadBuffer(qsizetype AKeep, bool AStopWhenFull = false)
        : FKeep(AKeep)
        , FStopWhenFull(AStopWhenFull)
    { }

    void append(const QChar *AUnits, qsizetype ALength)
    {
        const char16_t *units = reinterpret_cast<const char16_t *>(AUnits);
        for (qsizetype i = 0; i < ALength; ++i)
            *this += units[i];
    }
    THeadBuffer &operator+=(char16_t AUnit)
    {
        // A surrogate pair is four bytes: two for each half.
        FBytes += AUnit < 0x80 ? 1 : AUnit < 0x800 ? 2 : QChar::isSurrogate(AUnit) ? 2 : 3;
        if (FHead.size() < FKeep)
            FHead += QChar(AUnit);
        else if (FStopWhenFull)
            throw TFull();
        return *this;
    }
    THeadBuffer &operator+=(QChar AUnit) { return *this += AUnit.unicode(); }
    THeadBuffer &operator+=(const char16_t *ALiteral)
    {
        for (; *ALiteral; ++ALiteral)
            *this += *ALiteral;
        return *this;
    }
    THeadBuffer &operator+=(QStringView AText)
    {
        append(AText.data(), AText.size());
        return *this;
    }
    THeadBuffer &operator+=(QLatin1StringView AText)
    {
        for (char c : AText)
            *this += char16_t(static_cast<unsigned char>(c));
        return *this;
    }

    const QString &Head() const { return FHead; }
    qsizetype Bytes() const { return FBytes; }

private:
    qsizetype FKeep;
    bool FStopWhenFull;
    QString FHead;
    qsizetype FBytes = 0;
};

// Writes the escape of one unit that needs one, and returns the end.
char16_t *WriteEscape(char16_t *AOut, char16_t AUnit);

// Units below 256 that a JSON string holds as they are.
struct TPlainUnits
{
    bool Plain[256] = {};
    constexpr TPlainUnits()
    {
        for (int unit = 32; unit < 256; ++unit)
            Plain[unit] = unit != '"' && unit != '\\';
    }
};
inline constexpr TPlainUnits PlainUnits;

// Writes the units of AText escaped into room of six units for each, and returns the end.
inline char16_t *WriteEscaped(char16_t *AOut, const char16_t *AUnits, qsizetype ALength)
{
    for (qsizetype i = 0; i < ALength; ++i) {
        const char16_t unit = AUnits[i];
        if (unit < 256 && PlainUnits.Plain[unit]) [[likely]]
            *AOut++ = unit;
        else
            AOut = WriteEscape(AOut, unit);
    }
    return AOut;
}

// Appends AText escaped and quoted, then ASuffix (0 for none).
template<class TOut>
void AppendQuoted(TOut &AOut, QStringView AText, char16_t ASuffix = 0);

// Appends AText escaped for a JSON string (see JSONEscapeString).
template<class TOut>
void AppendEscaped(TOut &AOut, QStringView AText)
{
    if constexpr (std::is_same_v<TOut, TTextBuffer>) {
        // Written straight into the buffer, a block at a time so that a long text does not
        // take six times its room.
        constexpr qsizetype Block = 4096;
        const char16_t *units = reinterpret_cast<const char16_t *>(AText.data());
        for (qsizetype done = 0; done < AText.size(); done += Block) {
            const qsizetype length = std::min(Block, AText.size() - done);
            AOut.Filled(WriteEscaped(AOut.Room(length * 6), units + done, length));
        }
        return;
    }

    static constexpr char16_t HexDigits[] = u"0123456789ABCDEF";
    const char16_t *units = reinterpret_cast<const char16_t *>(AText.data());
    const qsizetype length = AText.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = units[i];
        if (unit >= 32 && unit < 256 && unit != u'"' && unit != u'\\')
            continue;
        if (i > runStart)
            AOut.append(reinterpret_cast<const QChar *>(units + runStart), i - runStart);
        runStart = i + 1;
        switch (unit) {
        case 8:
            AOut += u"\\b";
            break;
        case 9:
            AOut += u"\\t";
            break;
        case 10:
            AOut += u"\\n";
            break;
        case 12:
            AOut += u"\\f";
            break;
        case 13:
            AOut += u"\\r";
            break;
        case u'"':
            AOut += u"\\\"";
            break;
        case u'\\':
            AOut += u"\\\\";
            break;
        default: {
            const char16_t escape[6] = {u'\\', u'u', HexDigits[(unit >> 12) & 15],
                HexDigits[(unit >> 8) & 15], HexDigits[(unit >> 4) & 15], HexDigits[unit & 15]};
            AOut.append(reinterpret_cast<const QChar *>(escape), 6);
        }
        }
    }
    if (length > runStart)
        AOut.append(reinterpret_cast<const QChar *>(units + runStart), length - runStart);
}

template<class TOut>
void AppendQuoted(TOut &AOut, QStringView AText, char16_t ASuffix)
{
    // Short texts (keys, codes, names) are written with one check of the room.
    constexpr qsizetype Short = 256;
    if constexpr (std::is_same_v<TOut, TTextBuffer>) {
        if (AText.size() <= Short) {
            char16_t *out = AOut.Room(AText.size() * 6 + 3);
            *out++ = u'"';
            out = WriteEscaped(out, reinterpret_cast<const char16_t *>(AText.data()), AText.size());
            *out++ = u'"';
            if (ASuffix != 0)
                *out++ = ASuffix;
            AOut.Filled(out);
            return;
        }
    }
    AOut += u'"';
    AppendEscaped(AOut, AText);
    AOut += u'"';
    if (ASuffix != 0)
        AOut += ASuffix;
}

// As AppendQuoted, for a text of Latin-1 units.
template<class TOut>
void AppendQuotedLatin1(TOut &AOut, const uint8_t *AUnits, qsizetype ALength, char16_t ASuffix)
{
    constexpr qsizetype Block = 256;
    if constexpr (std::is_same_v<TOut, TTextBuffer>) {
        if (ALength <= Block) {
            char16_t *out = AOut.Room(ALength * 6 + 3);
            *out++ = u'"';
            for (qsizetype i = 0; i < ALength; ++i) {
                const uint8_t unit = AUnits[i];
                if (PlainUnits.Plain[unit]) [[likely]]
                    *out++ = unit;
                else
                    out = WriteEscape(out, unit);
            }
            *out++ = u'"';
            if (ASuffix != 0)
                *out++ = ASuffix;
            AOut.Filled(out);
            return;
        }
    }
    // Widened a block at a time.
    AOut += u'"';
    char16_t block[Block];
    for (qsizetype done = 0; done < ALength; done += Block) {
        const qsizetype length = std::min(Block, ALength - done);
        for (qsizetype i = 0; i < length; ++i)
            block[i] = AUnits[done + i];
        AppendEscaped(AOut, QStringView(block, length));
    }
    AOut += u'"';
    if (ASuffix != 0)
        AOut += ASuffix;
}

// The texts of a packed list quoted, with ASeparator between them.
template<class TOut>
void AppendPackedTexts(
    TOut &AOut, const QorJsonPacked::TPackedList &AList, const char16_t *ASeparator)
{
    const uint32_t last = AList.Count() - 1;
    // A separator of one unit is written with the text before it.
    const bool oneUnit = ASeparator[0] != 0 && ASeparator[1] == 0;
    AList.ForEach([&](uint32_t AIndex, const QorJsonPacked::TUnits &AText) {
        const char16_t suffix = oneUnit && AIndex != last ? ASeparator[0] : char16_t(0);
        if (AText.Wide)
            AppendQuoted(AOut, QStringView(AText.Utf16(), qsizetype(AText.Length)), suffix);
        else
            AppendQuotedLatin1(AOut, AText.Latin1(), qsizetype(AText.Length), suffix);
        if (!oneUnit && AIndex != last)
            AOut += ASeparator;
    });
}

QString Unescape(QStringView AText);
// Writes the unescaped units of AText into room of AText's size, and returns their number.
qsizetype UnescapeInto(QStringView AText, char16_t *AOut);

template<class TOut>
void AppendInt(TOut &AOut, int64_t AValue)
{
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, AValue);
    AOut += QLatin1StringView(buffer, end - buffer);
}
// An optional "+" or "-" and decimal digits within the 64-bit range.
bool TryReadInt64(QStringView AText, int64_t &AValue);
// Decimal notation with "." and an optional exponent.
bool TryReadFloat(QStringView AText, double &AValue);
// A bare token of digits only (with ASigned also "+" and "-"); the empty token passes.
inline bool IsIntegerToken(QStringView AText, bool ASigned)
{
    for (QChar unit : AText) {
        const char16_t u = unit.unicode();
        if (!((u >= u'0' && u <= u'9') || (ASigned && (u == u'+' || u == u'-'))))
            return false;
    }
    return true;
}
// True when a bare token is AWord, letters compared without regard to the case of a-z (a bare
// token holds ASCII units only).
inline bool IsBareWord(QStringView AToken, const char16_t *AWord)
{
    const qsizetype length = static_cast<qsizetype>(std::char_traits<char16_t>::length(AWord));
    if (AToken.size() != length)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        char16_t unit = AToken[i].unicode();
        if (unit >= u'A' && unit <= u'Z')
            unit = static_cast<char16_t>(unit + 32);
        if (unit != AWord[i])
            return false;
    }
    return true;
}
// A bare token of "+", "-", ".", digits, "E" and "e".
inline bool IsFloatToken(QStringView AText)
{
    for (QChar unit : AText) {
        const char16_t u = unit.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.' || u == u'e'
                || u == u'E'))
            return false;
    }
    return true;
}
// A stream's text: the encoding from its byte-order mark, else UTF-8; every line followed by
// CR LF.
QString StreamText(const QByteArray &ABytes);
// The same text left in UTF-8 for the UTF-8 reader; none when the bytes are in another
// encoding, or when where their text ends cannot be told without decoding it.
std::optional<QByteArray> StreamUtf8(const QByteArray &ABytes);

// The compact text of a container; a "," follows unless AIsLast.
template<class T, class TOut>
void WritePacked(TOut &AOut, const typename T::Container &AContainer, bool AIsLast)
{
    const int count = T::Count(AContainer);
    if (count == 0) {
        AOut += u"{}";
    } else if (T::IsList(AContainer)) {
        AOut += u'[';
        if constexpr (requires { T::PackedOf(AContainer); }) {
            if (const QorJsonPacked::TPackedList *packed = T::PackedOf(AContainer)) {
                AppendPackedTexts(AOut, *packed, u",");
                AOut += u']';
                if (!AIsLast)
                    AOut += u',';
                return;
            }
        }
        for (int i = 0; i < count; ++i) {
            const auto &item = T::Item(AContainer, i);
            const bool last = i == count - 1;
            if (static_cast<int>(item._Type()) == kString) {
                // The most common item: quoted text and comma in one step.
                AppendQuoted(AOut, T::Text(item), last ? char16_t(0) : u',');
            } else if (const auto *sub = T::ContainerOf(item)) {
                WritePacked<T, TOut>(AOut, *sub, last);
            } else {
                T::AppendScalar(AOut, item);
                if (!last)
                    AOut += u',';
            }
        }
        AOut += u']';
    } else {
        AOut += u'{';
        for (int i = 0; i < count; ++i) {
            const auto &value = T::MemberAt(AContainer, i);
            const bool last = i == count - 1;
            AppendQuoted(AOut, T::Key(AContainer, i), u':');
            if (static_cast<int>(value._Type()) == kString) {
                AppendQuoted(AOut, T::Text(value), last ? char16_t(0) : u',');
                continue;
            }
            const auto *sub = T::ContainerOf(value);
            if (sub != nullptr && !(T::IsList(*sub) && T::Count(*sub) == 0)) {
                WritePacked<T, TOut>(AOut, *sub, last);
                continue;
            }
            if (sub != nullptr)
                AOut += u"[]";
            else
                T::AppendScalar(AOut, value);
            if (!last)
                AOut += u',';
        }
        AOut += u'}';
    }
    if (!AIsLast)
        AOut += u',';
}

// The general float form of FloatToStr. Values from 1E-5 to below 1E15 whose shortest text
// has at most 15 significant digits are written in plain notation directly; the others, and
// NaN and infinities, go through FloatToStr.
bool TryFormatPlainFloat(double AValue, char *ABuffer, size_t ASize, size_t &ALength);

template<class TOut>
void AppendFloat(TOut &AOut, double AValue)
{
    char buffer[64];
    size_t length = 0;
    if (TryFormatPlainFloat(AValue, buffer, sizeof buffer, length))
        AOut += QLatin1StringView(buffer, static_cast<qsizetype>(length));
    else
        AOut += FloatToStr(AValue);
}

// The text of a scalar as the writers emit it.
template<class T, class TOut>
void AppendScalar(TOut &AOut, const typename T::Value &AValue)
{
    switch (static_cast<int>(AValue._Type())) {
    case kUnassigned:
        AOut += u"null";
        break;
    case kInteger:
    case kInt64:
        AppendInt(AOut, AValue.AsInt64());
        break;
    case kString:
        AppendQuoted(AOut, T::Text(AValue));
        break;
    case kNakedString:
        AOut += T::Text(AValue);
        break;
    case kFloat:
        AppendFloat(AOut, AValue.AsFloat());
        break;
    case kBoolean:
        AOut += AValue.AsBoolean() ? u"true" : u"false";
        break;
    case kTime:
    case kDate:
    case kDateTime:
        AOut += u'"';
        AOut += AValue.AsString();
        AOut += u'"';
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Shared steps of both models' text operations

// A list of scalars on one line, items joined by ", " (by "," unless APretty).
template<class T>
QString SimpleListText(const typename T::Container &AList, bool APretty)
{
    QString text(u'[');
    if constexpr (requires { T::PackedOf(AList); }) {
        if (const QorJsonPacked::TPackedList *packed = T::PackedOf(AList)) {
            AppendPackedTexts(text, *packed, APretty ? u", " : u",");
            text += u']';
            return text;
        }
    }
    const int count = T::Count(AList);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += APretty ? u", " : u",";
        T::AppendScalar(text, T::Item(AList, i));
    }
    text += u']';
    return text;
}

// The lines joined, each followed by CR LF.
QString JoinLines(const QStringList &ALines);

} // namespace QorJsonText
