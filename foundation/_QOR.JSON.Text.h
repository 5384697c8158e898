// The text forms shared by the JSON model (_QOR.JSON) and its legacy twin (PhpArrays): the
// lenient reader, the compact writer, the escapes and the PHP-style form. Each model supplies
// a traits struct with its container operations, its errors and its rule for bare values.
#pragma once

#include "rtl/SysUtils.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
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
    TTextBuffer &operator+=(const QString &AText)
    {
        append(AText.constData(), AText.size());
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
    THeadBuffer &operator+=(const QString &AText)
    {
        append(AText.constData(), AText.size());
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

// Appends AText escaped for a JSON string (see JSONEscapeString).
template<class TOut>
void AppendEscaped(TOut &AOut, QStringView AText)
{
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

QString Unescape(QStringView AText);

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

// The recursive-descent reader over one text and one position.
template<class T>
class TReader
{
public:
    using Container = typename T::Container;
    using Value = typename T::Value;
    using Member = std::pair<QString, std::unique_ptr<Value>>;

    explicit TReader(const QString &AText)
        : S(reinterpret_cast<const char16_t *>(AText.constData()))
        , Len(static_cast<int>(AText.size()))
    { }

    // Reads the outermost container; False when the text does not start with a bracket.
    bool ReadTop(Container &AContainer)
    {
        if (Len >= 3 && S[0] == T::Bom[0] && S[1] == T::Bom[1] && S[2] == T::Bom[2])
            Pos = 3;
        else if (Len >= 1 && S[0] == 0xFEFF)
            Pos = 1;
        while (Pos < Len && IsBlank(S[Pos]))
            ++Pos;
        const char16_t open = Unit();
        if (open != u'[' && open != u'{')
            return false;
        ++Pos;
        if (open == u'{')
            T::CheckObject(AContainer);
        ReadBody(AContainer, open == u'[', 1);
        // An empty quoted key ends the outermost object; what follows it is not read.
        if (!FEndedAtEmptyKey)
            Expect(open == u'[' ? u']' : u'}');
        return true;
    }

    // The quoted token at Pos (a quotation mark), unescaped; a text that ends before the
    // closing mark is truncated.
    QString ReadQuoted()
    {
        bool escaped = false;
        const QStringView token = ReadQuotedView(escaped);
        return escaped ? Unescape(token) : token.toString();
    }

    int Position() const { return Pos; }

private:
    // Short texts repeat in large messages (flags, codes, units, small numbers read as texts):
    // the reader keeps one copy of each recently read short text and hands out shared copies
    // of it, which saves an allocation and its memory per repeated value.
    static constexpr qsizetype MaxSharedLength = 8;
    static constexpr size_t SharedSlots = 256;

    QString SharedText(QStringView AToken)
    {
        const qsizetype length = AToken.size();
        if (length == 0 || length > MaxSharedLength)
            return AToken.toString();
        const char16_t *units = reinterpret_cast<const char16_t *>(AToken.data());
        size_t hash = static_cast<size_t>(length);
        for (qsizetype i = 0; i < length; ++i)
            hash = hash * 31 + units[i];
        if (FShared.empty())
            FShared.resize(SharedSlots);
        QString &slot = FShared[(hash ^ (hash >> 8)) % SharedSlots];
        if (slot != AToken)
            slot = AToken.toString();
        return slot;
    }

    // As ReadQuoted, with a short text shared.
    QString ReadQuotedShared()
    {
        bool escaped = false;
        const QStringView token = ReadQuotedView(escaped);
        return escaped ? Unescape(token) : SharedText(token);
    }

    static bool IsBlank(char16_t AUnit)
    {
        return AUnit == u' ' || AUnit == u'\t' || AUnit == u'\n' || AUnit == u'\r';
    }
    static bool IsDigit(char16_t AUnit) { return AUnit >= u'0' && AUnit <= u'9'; }
    static bool IsLetter(char16_t AUnit)
    {
        return (AUnit >= u'a' && AUnit <= u'z') || (AUnit >= u'A' && AUnit <= u'Z');
    }
    static bool IsBareUnit(char16_t AUnit)
    {
        return IsDigit(AUnit) || IsLetter(AUnit) || AUnit == u'-' || AUnit == u'.';
    }

    char16_t Unit() const { return Pos < Len ? S[Pos] : 0; }
    QString UnitText() const { return Pos < Len ? QString(QChar(S[Pos])) : QString(); }

    void Expect(char16_t AUnit)
    {
        if (Unit() != AUnit)
            T::RaiseExpected(UnitText());
        ++Pos;
    }

    // A text that ends where more is needed is truncated: the expected-unit error, without a
    // unit to show.
    void CheckNotAtEnd() const
    {
        if (Pos >= Len)
            T::RaiseExpected(QString());
    }

    void Skip()
    {
        for (;;) {
            if (Pos >= Len)
                return;
            const char16_t unit = S[Pos];
            if (IsBlank(unit)) {
                ++Pos;
            } else if (unit == u'/' && Pos + 1 < Len && S[Pos + 1] == u'/') {
                Pos += 2;
                while (Pos < Len && S[Pos] != u'\n' && S[Pos] != u'\r')
                    ++Pos;
            } else if (unit == u'/' && Pos + 1 < Len && S[Pos + 1] == u'*') {
                const int end = FindCommentEnd(Pos + 2);
                Pos = end >= 0 ? end + 2 : Len - 1;
            } else {
                return;
            }
        }
    }

    int FindCommentEnd(int AFrom) const
    {
        for (int i = AFrom; i + 1 < Len; ++i)
            if (S[i] == u'*' && S[i + 1] == u'/')
                return i;
        return -1;
    }

    // The units of a quoted token as they stand; AEscaped tells whether they hold escapes.
    QStringView ReadQuotedView(bool &AEscaped)
    {
        const int start = ++Pos;
        AEscaped = false;
        while (Pos < Len && S[Pos] != u'"') {
            if (S[Pos] == u'\\') {
                AEscaped = true;
                ++Pos;
            }
            ++Pos;
        }
        if (Pos >= Len)
            T::RaiseExpected(QString());
        const QStringView token(S + start, Pos - start);
        ++Pos;
        return token;
    }

    // A member key. Objects of one list tend to repeat their keys in the same order, so the
    // keys of the previous object at the same depth are shared instead of allocated again.
    QString ReadKey(int ADepth, size_t AIndex)
    {
        bool escaped = false;
        const QStringView token = S[Pos] == u'"' ? ReadQuotedView(escaped) : ReadBare();
        if (escaped)
            return Unescape(token);
        std::vector<QString> &keys = Slot(FKeys, ADepth);
        if (AIndex < keys.size() && keys[AIndex] == token)
            return keys[AIndex];
        QString key = token.toString();
        if (AIndex < keys.size())
            keys[AIndex] = key;
        else if (AIndex == keys.size() && AIndex < MaxSharedKeys)
            keys.push_back(key);
        return key;
    }

    template<class TItem>
    static TItem &Slot(std::deque<TItem> &ASlots, int ADepth)
    {
        while (static_cast<int>(ASlots.size()) <= ADepth)
            ASlots.emplace_back();
        return ASlots[static_cast<size_t>(ADepth)];
    }

    QStringView ReadBare()
    {
        const int start = Pos;
        while (Pos < Len && IsBareUnit(S[Pos]))
            ++Pos;
        return QStringView(S + start, Pos - start);
    }

    void ReadBody(Container &AContainer, bool AIsList, int ADepth)
    {
        if (ADepth > MaxDepth)
            T::RaiseTooDeep();
        if (AIsList)
            ReadList(AContainer, ADepth);
        else
            ReadObject(AContainer, ADepth);
    }

    void ReadNested(Value &AValue, char16_t AOpen, int ADepth)
    {
        ++Pos;
        const bool isList = AOpen == u'[';
        ReadBody(isList ? T::MakeList(AValue) : T::MakeObject(AValue), isList, ADepth + 1);
        Expect(isList ? u']' : u'}');
    }

    void ReadList(Container &AContainer, int ADepth)
    {
        // Items are collected and added in one step, so that the list takes its room once (the
        // container keeps what was read when an error ends the reading). The collecting vector
        // is kept per depth.
        std::vector<std::unique_ptr<Value>> &items = Slot(FItems, ADepth);
        items.clear();
        try {
            ReadItems(items, ADepth);
        } catch (...) {
            T::AdoptItems(AContainer, items);
            throw;
        }
        T::AdoptItems(AContainer, items);
    }

    Value &NewItem(std::vector<std::unique_ptr<Value>> &AItems)
    {
        AItems.push_back(std::make_unique<Value>());
        return *AItems.back();
    }

    void ReadItems(std::vector<std::unique_ptr<Value>> &AItems, int ADepth)
    {
        for (;;) {
            Skip();
            CheckNotAtEnd();
            const char16_t unit = S[Pos];
            if (unit == u'"') {
                NewItem(AItems).SetAsString(ReadQuotedShared());
                Skip();
            } else if (unit == u'{' || unit == u'[') {
                ReadNested(NewItem(AItems), unit, ADepth);
            } else if (IsDigit(unit) || IsLetter(unit) || unit == u'_' || unit == u'-') {
                NewItem(AItems).SetAsString(SharedText(ReadBare()));
            } else if (unit != u']') {
                T::RaiseListChar(UnitText());
            }
            Skip();
            CheckNotAtEnd();
            if (S[Pos] == u']')
                return;
            if (S[Pos] != u',')
                T::RaiseListChar(UnitText());
            ++Pos;
        }
    }

    void ReadObject(Container &AContainer, int ADepth)
    {
        // Members are collected and added in one step (the container keeps what was read
        // when an error ends the reading). The collecting vector is kept per depth.
        std::vector<Member> &members = Slot(FMembers, ADepth);
        members.clear();
        try {
            ReadMembers(members, ADepth);
        } catch (...) {
            T::AdoptMembers(AContainer, members, nullptr);
            throw;
        }
        T::AdoptMembers(AContainer, members, &Slot(FOrders, ADepth));
    }

    void ReadMembers(std::vector<Member> &AMembers, int ADepth)
    {
        for (;;) {
            Skip();
            CheckNotAtEnd();
            const bool quoted = S[Pos] == u'"';
            QString key = ReadKey(ADepth, AMembers.size());
            if (key.isEmpty()) {
                FEndedAtEmptyKey = quoted && ADepth == 1;
                return;
            }
            Skip();
            CheckNotAtEnd();
            Expect(u':');
            Skip();
            CheckNotAtEnd();
            AMembers.emplace_back(std::move(key), std::make_unique<Value>());
            Value &value = *AMembers.back().second;
            const char16_t unit = S[Pos];
            if (unit == u'"')
                value.SetAsString(ReadQuotedShared());
            else if (unit == u'[' || unit == u'{')
                ReadNested(value, unit, ADepth);
            else
                T::SetBare(value, ReadBare());
            Skip();
            CheckNotAtEnd();
            if (S[Pos] == u'}')
                return;
            if (S[Pos] != u',')
                T::RaiseObjectChar(UnitText());
            ++Pos;
        }
    }

    static constexpr size_t MaxSharedKeys = 64;

    const char16_t *S;
    int Len;
    int Pos = 0;
    bool FEndedAtEmptyKey = false;
    std::deque<std::vector<Member>> FMembers;
    std::deque<std::vector<std::unique_ptr<Value>>> FItems;
    std::deque<std::vector<QString>> FKeys;
    std::deque<TMemberOrder> FOrders;
    std::vector<QString> FShared;
};

// The compact text of a container; a "," follows unless AIsLast.
template<class T, class TOut>
void WritePacked(TOut &AOut, const typename T::Container &AContainer, bool AIsLast)
{
    const int count = T::Count(AContainer);
    if (count == 0) {
        AOut += u"{}";
    } else if (T::IsList(AContainer)) {
        AOut += u'[';
        for (int i = 0; i < count; ++i) {
            const auto &item = T::Item(AContainer, i);
            const bool last = i == count - 1;
            if (const auto *sub = T::ContainerOf(item)) {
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
            AOut += u'"';
            AppendEscaped(AOut, T::Key(AContainer, i));
            AOut += u"\":";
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
        AOut += u'"';
        AppendEscaped(AOut, T::Text(AValue));
        AOut += u'"';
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
// PHP-style form

template<class T>
void PhpWriteValue(QString &AOut, const typename T::Value &AValue);

template<class T>
void PhpWriteContainer(QString &AOut, const typename T::Container &AContainer)
{
    const int count = T::Count(AContainer);
    AOut += u"a:";
    AppendInt(AOut, count);
    AOut += u":{";
    for (int i = 0; i < count; ++i) {
        if (T::IsList(AContainer)) {
            AOut += u"i:";
            AppendInt(AOut, i);
            AOut += u';';
            PhpWriteValue<T>(AOut, T::Item(AContainer, i));
        } else {
            const QString &key = T::Key(AContainer, i);
            AOut += u"s:";
            AppendInt(AOut, key.size());
            AOut += u":\"";
            AOut += key;
            AOut += u"\";";
            PhpWriteValue<T>(AOut, T::MemberAt(AContainer, i));
        }
    }
    AOut += u'}';
}

template<class T>
void PhpWriteValue(QString &AOut, const typename T::Value &AValue)
{
    const int kind = static_cast<int>(AValue._Type());
    switch (kind) {
    case kUnassigned:
        AOut += u"N;";
        return;
    case kInteger:
    case kInt64:
        AOut += u"i:";
        AppendInt(AOut, AValue.AsInt64());
        break;
    case kFloat:
        AOut += u"d:";
        AOut += FloatToStr(AValue.AsFloat());
        break;
    case kBoolean:
        AOut += AValue.AsBoolean() ? u"b:1" : u"b:0";
        break;
    case kString:
    case kNakedString:
    case kTime:
    case kDate:
    case kDateTime: {
        const QString text = AValue.AsString();
        AOut += u"s:";
        AppendInt(AOut, text.size());
        AOut += u":\"";
        if (kind == kString || kind == kNakedString)
            AppendEscaped(AOut, text);
        else
            AOut += text;
        AOut += u'"';
        break;
    }
    default:
        if (const auto *sub = T::ContainerOf(AValue))
            PhpWriteContainer<T>(AOut, *sub);
        return;
    }
    AOut += u';';
}

// Reads the PHP-style form; positions are 0-based, units at or after ALength read as 0.
template<class T>
class TPhpReader
{
public:
    using Container = typename T::Container;
    using Value = typename T::Value;

    TPhpReader(const QString &AText, int ALength)
        : FText(AText)
        , Len(std::min(ALength, static_cast<int>(AText.size())))
    { }

    void ReadValue(Value &AValue, int &APos, int ADepth)
    {
        AValue.Clear();
        if (APos > 0 && APos <= Len) {
            const char16_t before = At(APos - 1);
            if (before != u';' && before != u'|' && before != u'}')
                T::RaiseUnaligned(Before(APos), From(APos), FText);
        }
        switch (At(APos)) {
        case u'N':
            APos = After(u';', APos);
            break;
        case u'b':
            AValue.SetAsBoolean(ReadInt(APos) == 1);
            break;
        case u'i': {
            const int64_t value = ReadInt(APos);
            if (value > INT32_MAX || value < INT32_MIN)
                AValue.SetAsInt64(value);
            else
                AValue.SetAsInteger(static_cast<int32_t>(value));
            break;
        }
        case u'd': {
            double value = 0;
            AValue.SetAsFloat(TryReadFloat(Field(APos), value) ? value : 0.0);
            break;
        }
        case u's':
            AValue.SetAsString(ReadText(APos));
            break;
        case u'a':
            ReadContainer(T::MakeObject(AValue), APos, ADepth + 1);
            T::MatchKindToContainer(AValue);
            break;
        case 0:
            ++APos;
            break;
        default:
            T::RaiseUnsupported(Before(APos), From(APos));
        }
    }

    void ReadContainer(Container &AContainer, int &APos, int ADepth)
    {
        if (ADepth > MaxDepth)
            T::RaiseTooDeep();
        int64_t count = 0;
        const int first = IndexOf(u':', APos);
        const int second = first < 0 ? -1 : IndexOf(u':', first + 1);
        if (second < 0 || !TryReadInt64(Mid(first + 1, second), count))
            count = 0;
        APos = second < 0 ? Len : second + 1;
        APos = After(u'{', APos);
        for (int64_t k = 0; k < count; ++k) {
            const char16_t unit = At(APos);
            if (unit == u'i') {
                T::ChangeToList(AContainer);
                const int64_t index = ReadInt(APos);
                if (index == k)
                    ReadValue(T::AddItem(AContainer), APos, ADepth);
                else
                    ReadValue(T::MemberOf(AContainer, IntToStr(index)), APos, ADepth);
            } else if (unit == u's') {
                T::ChangeToObject(AContainer);
                const QString key = ReadText(APos);
                ReadValue(T::MemberOf(AContainer, key), APos, ADepth);
            } else {
                break; // an entry of another kind reads nothing
            }
        }
        APos = After(u'}', APos);
    }

private:
    char16_t At(int APos) const { return APos >= 0 && APos < Len ? FText.at(APos).unicode() : 0; }
    QStringView Mid(int AFrom, int ATo) const
    {
        return QStringView(FText).mid(AFrom, std::max(0, ATo - AFrom));
    }
    QString Before(int APos) const
    {
        const int from = std::max(0, APos - 50);
        return FText.mid(from, APos - from);
    }
    QString From(int APos) const { return FText.mid(APos, 50); }
    int IndexOf(char16_t AUnit, int AFrom) const
    {
        for (int i = std::max(AFrom, 0); i < Len; ++i)
            if (FText.at(i).unicode() == AUnit)
                return i;
        return -1;
    }
    // The position after the next AUnit from APos (the end of the text when there is none).
    int After(char16_t AUnit, int APos) const
    {
        const int found = IndexOf(AUnit, APos);
        return found < 0 ? Len : found + 1;
    }
    // The text between the next ":" and the ";" after it; APos moves past the ";".
    QStringView Field(int &APos) const
    {
        const int colon = IndexOf(u':', APos);
        if (colon < 0) {
            APos = Len;
            return {};
        }
        const int semicolon = IndexOf(u';', colon + 1);
        const int end = semicolon < 0 ? Len : semicolon;
        APos = semicolon < 0 ? Len : semicolon + 1;
        return Mid(colon + 1, end);
    }
    int64_t ReadInt(int &APos) const
    {
        int64_t value = 0;
        return TryReadInt64(Field(APos), value) ? value : 0;
    }
    // s:<length ignored>:"<text>"; with the text read as the JSON reader reads a quoted token
    // (a bare run of "-", digits and letters otherwise).
    QString ReadText(int &APos)
    {
        const int first = IndexOf(u':', APos);
        const int second = first < 0 ? -1 : IndexOf(u':', first + 1);
        APos = second < 0 ? Len : second + 1;
        QString text;
        if (At(APos) == u'"') {
            text = ReadQuotedAt(APos);
        } else {
            const int start = APos;
            while (APos < Len) {
                const char16_t unit = At(APos);
                if (!(unit == u'-' || (unit >= u'0' && unit <= u'9')
                        || (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')))
                    break;
                ++APos;
            }
            text = FText.mid(start, APos - start);
        }
        APos = After(u';', APos);
        return text;
    }
    QString ReadQuotedAt(int &APos) const
    {
        const int start = ++APos;
        bool escaped = false;
        while (APos < Len && At(APos) != u'"') {
            if (At(APos) == u'\\') {
                escaped = true;
                ++APos;
            }
            ++APos;
        }
        const QStringView token = Mid(start, std::min(APos, Len));
        if (APos < Len)
            ++APos;
        return escaped ? Unescape(token) : token.toString();
    }

    const QString &FText;
    int Len;
};

// ---------------------------------------------------------------------------------------------
// Shared steps of both models' text operations

// A list of scalars on one line, items joined by ", " (by "," unless APretty).
template<class T>
QString SimpleListText(const typename T::Container &AList, bool APretty)
{
    QString text(u'[');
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

// Empties the container and reads the PHP-style array text into it; True when reading moved.
template<class T>
bool PhpReadTop(typename T::Container &AContainer, const QString &AText)
{
    AContainer.Clear();
    if (AText.isEmpty() || AText[0] != u'a')
        return false;
    int position = 0;
    TPhpReader<T>(AText, static_cast<int>(AText.size())).ReadContainer(AContainer, position, 1);
    return position > 0;
}

// Every member of an object as its key, "|" and the value's PHP-style form; empty for a list.
template<class T>
QString SessionWrite(const typename T::Container &AContainer)
{
    QString text;
    if (T::IsList(AContainer))
        return text;
    const int count = T::Count(AContainer);
    for (int i = 0; i < count; ++i) {
        text += T::Key(AContainer, i);
        text += u'|';
        PhpWriteValue<T>(text, T::MemberAt(AContainer, i));
    }
    return text;
}

// Empties the object and reads key "|" value pairs until the end of the text.
template<class T>
bool SessionRead(typename T::Container &AContainer, const QString &AText)
{
    AContainer.Clear();
    const int length = static_cast<int>(AText.size());
    TPhpReader<T> reader(AText, length);
    int position = 0;
    while (position < length) {
        const int bar = static_cast<int>(AText.indexOf(u'|', position));
        if (bar < 0)
            break;
        const QString key = AText.mid(position, bar - position);
        position = bar + 1;
        reader.ReadValue(T::MemberOf(AContainer, key), position, 0);
    }
    return length > 0 && position > 0;
}

} // namespace QorJsonText
