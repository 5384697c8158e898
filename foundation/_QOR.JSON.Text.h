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

// The growing output of the writers: a QString of UTF-16 units or a QByteArray of UTF-8 bytes
// that grows geometrically and is filled with fewer checks than append. The writers ask for
// room for the most units a step can write, write into it directly and say where they stopped.
template<class TText, class TUnit>
class TGrowingBuffer
{
public:
    using Unit = TUnit;

    TText Take()
    {
        FText.resize(FLength);
        FData = nullptr;
        FLength = FCapacity = 0;
        return std::move(FText);
    }
    // Room for AMost units at the end.
    TUnit *Room(qsizetype AMost)
    {
        Ensure(AMost);
        return FData + FLength;
    }
    void Filled(TUnit *AEnd) { FLength = AEnd - FData; }

protected:
    explicit TGrowingBuffer(qsizetype ACapacity) { Grow(ACapacity); }

    // The check stays small enough to be inlined into every append; growing is out of line.
    void Ensure(qsizetype AMore)
    {
        if (FLength + AMore > FCapacity) [[unlikely]]
            Grow(std::max(FCapacity * 2, FLength + AMore));
    }
    void Grow(qsizetype ACapacity);

    TText FText;
    TUnit *FData = nullptr;
    qsizetype FLength = 0;
    qsizetype FCapacity = 0;
};

// The UTF-16 output.
class TTextBuffer : public TGrowingBuffer<QString, char16_t>
{
public:
    explicit TTextBuffer(qsizetype ACapacity = 256)
        : TGrowingBuffer(ACapacity)
    { }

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
};

// Writes the UTF-8 form of one unit at AUnits[AIndex] (with the unit after it, when the two
// are a surrogate pair) and returns the end; AIndex is moved past the units used. A surrogate
// that is not half of a pair is written as "?", as QString::toUtf8 writes it.
inline char *WriteUtf8Unit(char *AOut, const char16_t *AUnits, qsizetype &AIndex, qsizetype ALength)
{
    const char16_t unit = AUnits[AIndex];
    if (unit < 0x80) {
        *AOut++ = char(unit);
    } else if (unit < 0x800) {
        *AOut++ = char(0xC0 | (unit >> 6));
        *AOut++ = char(0x80 | (unit & 0x3F));
    } else if (!QChar::isSurrogate(unit)) {
        *AOut++ = char(0xE0 | (unit >> 12));
        *AOut++ = char(0x80 | ((unit >> 6) & 0x3F));
        *AOut++ = char(0x80 | (unit & 0x3F));
    } else if (QChar::isHighSurrogate(unit) && AIndex + 1 < ALength
        && QChar::isLowSurrogate(AUnits[AIndex + 1])) {
        const char32_t code = QChar::surrogateToUcs4(unit, AUnits[++AIndex]);
        *AOut++ = char(0xF0 | (code >> 18));
        *AOut++ = char(0x80 | ((code >> 12) & 0x3F));
        *AOut++ = char(0x80 | ((code >> 6) & 0x3F));
        *AOut++ = char(0x80 | (code & 0x3F));
    } else {
        *AOut++ = '?';
    }
    ++AIndex;
    return AOut;
}

// Writes the UTF-8 form of AUnits into room of three bytes for each unit, and returns the end.
inline char *WriteUtf8(char *AOut, const char16_t *AUnits, qsizetype ALength)
{
    for (qsizetype i = 0; i < ALength;) {
        if (AUnits[i] < 0x80) [[likely]]
            *AOut++ = char(AUnits[i++]);
        else
            AOut = WriteUtf8Unit(AOut, AUnits, i, ALength);
    }
    return AOut;
}

// The UTF-8 output: every text it is given is written in UTF-8 as QString::toUtf8 would write
// it, so that the bytes equal the UTF-16 output converted.
class TUtf8Buffer : public TGrowingBuffer<QByteArray, char>
{
public:
    explicit TUtf8Buffer(qsizetype ACapacity = 256)
        : TGrowingBuffer(ACapacity)
    { }

    void append(const QChar *AUnits, qsizetype ALength)
    {
        Filled(WriteUtf8(Room(ALength * 3), reinterpret_cast<const char16_t *>(AUnits), ALength));
    }
    TUtf8Buffer &operator+=(char16_t AUnit)
    {
        if (AUnit < 0x80) [[likely]] {
            Ensure(1);
            FData[FLength++] = char(AUnit);
        } else {
            append(reinterpret_cast<const QChar *>(&AUnit), 1);
        }
        return *this;
    }
    TUtf8Buffer &operator+=(QChar AUnit) { return *this += AUnit.unicode(); }
    TUtf8Buffer &operator+=(const char16_t *ALiteral)
    {
        append(reinterpret_cast<const QChar *>(ALiteral),
            static_cast<qsizetype>(std::char_traits<char16_t>::length(ALiteral)));
        return *this;
    }
    TUtf8Buffer &operator+=(QStringView AText)
    {
        append(AText.data(), AText.size());
        return *this;
    }
    TUtf8Buffer &operator+=(QLatin1StringView AText)
    {
        char *out = Room(AText.size() * 2);
        for (char c : AText) {
            const unsigned char unit = static_cast<unsigned char>(c);
            if (unit < 0x80) {
                *out++ = c;
            } else {
                *out++ = char(0xC0 | (unit >> 6));
                *out++ = char(0x80 | (unit & 0x3F));
            }
        }
        Filled(out);
        return *this;
    }
};

// The buffers that the writers fill directly through Room and Filled.
template<class TOut>
concept DirectBuffer = requires(TOut &AOut)
{
    typename TOut::Unit;
    AOut.Filled(AOut.Room(1));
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

// Writes the escape of one unit that needs one, and returns the end (ASCII in either width).
template<class TUnit>
TUnit *WriteEscape(TUnit *AOut, char16_t AUnit)
{
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    *AOut++ = TUnit('\\');
    switch (AUnit) {
    case 8:
        *AOut++ = TUnit('b');
        break;
    case 9:
        *AOut++ = TUnit('t');
        break;
    case 10:
        *AOut++ = TUnit('n');
        break;
    case 12:
        *AOut++ = TUnit('f');
        break;
    case 13:
        *AOut++ = TUnit('r');
        break;
    case u'"':
    case u'\\':
        *AOut++ = TUnit(AUnit);
        break;
    default:
        *AOut++ = TUnit('u');
        *AOut++ = TUnit(HexDigits[(AUnit >> 12) & 15]);
        *AOut++ = TUnit(HexDigits[(AUnit >> 8) & 15]);
        *AOut++ = TUnit(HexDigits[(AUnit >> 4) & 15]);
        *AOut++ = TUnit(HexDigits[AUnit & 15]);
    }
    return AOut;
}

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

// The same in UTF-8, into room of six bytes for each unit: units 0x80-0xFF in two bytes, the
// units from 256 escaped as in the UTF-16 text.
inline char *WriteEscaped(char *AOut, const char16_t *AUnits, qsizetype ALength)
{
    for (qsizetype i = 0; i < ALength; ++i) {
        const char16_t unit = AUnits[i];
        if (unit < 0x80 && PlainUnits.Plain[unit]) [[likely]] {
            *AOut++ = char(unit);
        } else if (unit < 256 && PlainUnits.Plain[unit]) {
            *AOut++ = char(0xC0 | (unit >> 6));
            *AOut++ = char(0x80 | (unit & 0x3F));
        } else {
            AOut = WriteEscape(AOut, unit);
        }
    }
    return AOut;
}

// Writes Latin-1 units escaped into room of six units for each, and returns the end.
inline char16_t *WriteEscapedLatin1(char16_t *AOut, const uint8_t *AUnits, qsizetype ALength)
{
    for (qsizetype i = 0; i < ALength; ++i) {
        const uint8_t unit = AUnits[i];
        if (PlainUnits.Plain[unit]) [[likely]]
            *AOut++ = unit;
        else
            AOut = WriteEscape(AOut, unit);
    }
    return AOut;
}

inline char *WriteEscapedLatin1(char *AOut, const uint8_t *AUnits, qsizetype ALength)
{
    for (qsizetype i = 0; i < ALength; ++i) {
        const uint8_t unit = AUnits[i];
        if (unit < 0x80 && PlainUnits.Plain[unit]) [[likely]] {
            *AOut++ = char(unit);
        } else if (unit >= 0x80) {
            *AOut++ = char(0xC0 | (unit >> 6));
            *AOut++ = char(0x80 | (unit & 0x3F));
        } else {
            AOut = WriteEscape(AOut, unit);
        }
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
    if constexpr (DirectBuffer<TOut>) {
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
    if constexpr (DirectBuffer<TOut>) {
        if (AText.size() <= Short) {
            auto *out = AOut.Room(AText.size() * 6 + 3);
            *out++ = '"';
            out = WriteEscaped(out, reinterpret_cast<const char16_t *>(AText.data()), AText.size());
            *out++ = '"';
            if (ASuffix != 0)
                *out++ = typename TOut::Unit(ASuffix);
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

// As AppendQuoted, for a text of Latin-1 units; ASuffix is ASCII.
template<class TOut>
void AppendQuotedLatin1(TOut &AOut, const uint8_t *AUnits, qsizetype ALength, char16_t ASuffix)
{
    constexpr qsizetype Block = 256;
    if constexpr (DirectBuffer<TOut>) {
        // Short texts with one check of the room, long ones a block at a time.
        if (ALength <= Block) {
            auto *out = AOut.Room(ALength * 6 + 3);
            *out++ = '"';
            out = WriteEscapedLatin1(out, AUnits, ALength);
            *out++ = '"';
            if (ASuffix != 0)
                *out++ = typename TOut::Unit(ASuffix);
            AOut.Filled(out);
            return;
        }
        AOut += u'"';
        for (qsizetype done = 0; done < ALength; done += Block) {
            const qsizetype length = std::min(Block, ALength - done);
            AOut.Filled(WriteEscapedLatin1(AOut.Room(length * 6), AUnits + done, length));
        }
    } else {
        // Widened a block at a time.
        AOut += u'"';
        char16_t block[Block];
        for (qsizetype done = 0; done < ALength; done += Block) {
            const qsizetype length = std::min(Block, ALength - done);
            for (qsizetype i = 0; i < length; ++i)
                block[i] = AUnits[done + i];
            AppendEscaped(AOut, QStringView(block, length));
        }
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
template<class T, class TOut>
void AppendSimpleList(TOut &AOut, const typename T::Container &AList, bool APretty)
{
    AOut += u'[';
    if constexpr (requires { T::PackedOf(AList); }) {
        if (const QorJsonPacked::TPackedList *packed = T::PackedOf(AList)) {
            AppendPackedTexts(AOut, *packed, APretty ? u", " : u",");
            AOut += u']';
            return;
        }
    }
    const int count = T::Count(AList);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            AOut += APretty ? u", " : u",";
        T::AppendScalar(AOut, T::Item(AList, i));
    }
    AOut += u']';
}

template<class T>
QString SimpleListText(const typename T::Container &AList, bool APretty)
{
    QString text;
    AppendSimpleList<T>(text, AList, APretty);
    return text;
}

// The lines joined, each followed by CR LF.
QString JoinLines(const QStringList &ALines);

} // namespace QorJsonText
