// The lenient JSON reader shared by the JSON model (_QOR.JSON) and its legacy twin (PhpArrays),
// over one UTF-16 text or one UTF-8 text. The UTF-8 reader gives the tree and the errors that
// the UTF-16 reader gives for the decoded text: every structural unit is ASCII, so only the
// tokens are decoded when they are stored. Each model supplies a traits struct: its container
// operations, the cells it collects while reading (ItemCell, MemberCell with NewItem/NewMember),
// its errors and its rule for bare values. Errors are raised by the traits; the container keeps
// what was read.
#pragma once

#include "_QOR.JSON.Text.h"
#include "_QOR.JSON.Utf8.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace QorJsonText {

// The recursive-descent reader over one text and one position; TUnit is char16_t for a UTF-16
// text, char8_t for a UTF-8 one.
template<class T, class TUnit = char16_t>
class TReader
{
public:
    using Container = typename T::Container;
    using Value = typename T::Value;
    using Item = typename T::ItemCell;
    using Member = typename T::MemberCell;
    static constexpr bool Utf8 = std::is_same_v<TUnit, char8_t>;
    static_assert(Utf8 || std::is_same_v<TUnit, char16_t>);

    explicit TReader(const QString &AText) requires(!Utf8)
        : S(reinterpret_cast<const char16_t *>(AText.constData()))
        , Len(static_cast<int>(AText.size()))
    { }
    explicit TReader(QByteArrayView AText) requires Utf8
        : S(reinterpret_cast<const char8_t *>(AText.data())),
          Len(static_cast<int>(AText.size()))
    { }

    // Reads the outermost container; False when the text does not start with a bracket.
    bool ReadTop(Container &AContainer)
    {
        SkipMarks();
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
        const TSpan token = ReadQuotedView(escaped);
        return escaped ? Unescape(Units(token)) : Text(token);
    }

    int Position() const { return Pos; }

private:
    using TSpan = std::basic_string_view<TUnit>;

    // The byte-order marks the reader passes over: the model's mark read as three units
    // (T::Bom), else U+FEFF. A UTF-8 text loses a leading U+FEFF to its decode first.
    void SkipMarks()
    {
        if constexpr (Utf8) {
            if (StartsWith(0, u8"\uFEFF"))
                Pos = 3;
            char8_t mark[9];
            qsizetype length = 0;
            for (const char16_t unit : T::Bom)
                length += QorJsonUtf8::EncodeUnit(unit, mark + length);
            if (StartsWith(Pos, std::u8string_view(mark, size_t(length))))
                Pos += int(length);
            else if (StartsWith(Pos, u8"\uFEFF"))
                Pos += 3;
        } else {
            if (Len >= 3 && S[0] == T::Bom[0] && S[1] == T::Bom[1] && S[2] == T::Bom[2])
                Pos = 3;
            else if (Len >= 1 && S[0] == 0xFEFF)
                Pos = 1;
        }
    }

    bool StartsWith(int AFrom, std::u8string_view AUnits) const
    {
        return Len - AFrom >= int(AUnits.size())
            && std::memcmp(S + AFrom, AUnits.data(), AUnits.size()) == 0;
    }

    // A token's units as UTF-16: a view of the text, or of the decoded units (valid until the
    // next call).
    QStringView Units(TSpan AToken)
    {
        if constexpr (Utf8) {
            if (FScratch.size() < AToken.size())
                FScratch.resize(AToken.size());
            const qsizetype length
                = QorJsonUtf8::DecodeInto(FScratch.data(), AToken.data(), qsizetype(AToken.size()));
            return QStringView(FScratch.data(), length);
        } else {
            return QStringView(AToken.data(), qsizetype(AToken.size()));
        }
    }

    // True when a UTF-8 token is the ASCII text AText, without decoding it (a UTF-16 token is
    // compared as it stands).
    static bool IsSameAscii(const QString &AText, TSpan AToken)
    {
        if constexpr (Utf8) {
            if (AText.size() != qsizetype(AToken.size()))
                return false;
            const char16_t *units = reinterpret_cast<const char16_t *>(AText.constData());
            for (size_t i = 0; i < AToken.size(); ++i)
                if (units[i] != AToken[i] || AToken[i] >= 0x80)
                    return false;
            return true;
        } else {
            return AText == QStringView(AToken.data(), qsizetype(AToken.size()));
        }
    }

    // A token as a text of its own.
    QString Text(TSpan AToken) const
    {
        if constexpr (Utf8)
            return QorJsonUtf8::Decode(AToken.data(), qsizetype(AToken.size()));
        else
            return QStringView(AToken.data(), qsizetype(AToken.size())).toString();
    }

    // Short texts repeat in large messages (flags, codes, units, dates, small numbers read as
    // texts): the reader keeps one copy of each recently read short text and hands out shared
    // copies of it, which saves an allocation and its memory per repeated value. The table
    // grows with the text, so that large messages keep more of their repeated texts.
    static constexpr qsizetype MaxSharedLength = 32;
    static constexpr size_t MinSharedSlots = 256;
    static constexpr size_t MaxSharedSlots = 16384;

    QString SharedText(TSpan AToken)
    {
        if (AToken.empty() || qsizetype(AToken.size()) > MaxSharedLength)
            return Text(AToken);
        if constexpr (Utf8) {
            // An ASCII token hashes as its units would and is compared undecoded.
            size_t hash = AToken.size();
            unsigned char any = 0;
            for (const char8_t byte : AToken) {
                hash = hash * 31 + byte;
                any |= byte;
            }
            if (any < 0x80) {
                QString &slot = SharedSlot(hash);
                if (!IsSameAscii(slot, AToken))
                    slot = Text(AToken);
                return slot;
            }
        }
        return SharedUnits(Units(AToken));
    }

    QString SharedUnits(QStringView AToken)
    {
        const qsizetype length = AToken.size();
        const char16_t *units = reinterpret_cast<const char16_t *>(AToken.data());
        size_t hash = static_cast<size_t>(length);
        for (qsizetype i = 0; i < length; ++i)
            hash = hash * 31 + units[i];
        QString &slot = SharedSlot(hash);
        if (slot.size() != length
            || std::memcmp(slot.constData(), units, size_t(length) * sizeof(char16_t)) != 0)
            slot = AToken.toString();
        return slot;
    }

    QString &SharedSlot(size_t AHash)
    {
        if (FShared.empty()) {
            size_t slots = MinSharedSlots;
            while (slots < MaxSharedSlots && slots * 64 < static_cast<size_t>(Len))
                slots *= 2;
            FShared.resize(slots);
        }
        return FShared[(AHash ^ (AHash >> 9)) & (FShared.size() - 1)];
    }

    // As ReadQuoted, with a short text shared.
    QString ReadQuotedShared()
    {
        bool escaped = false;
        const TSpan token = ReadQuotedView(escaped);
        return escaped ? Unescape(Units(token)) : SharedText(token);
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
    // A list item that is no text, object or list starts so (a number, a word).
    static bool StartsBareItem(char16_t AUnit)
    {
        return IsDigit(AUnit) || IsLetter(AUnit) || AUnit == u'_' || AUnit == u'-';
    }
    static bool IsBareUnit(char16_t AUnit)
    {
        return IsDigit(AUnit) || IsLetter(AUnit) || AUnit == u'-' || AUnit == u'.';
    }

    char16_t Unit() const { return Pos < Len ? S[Pos] : 0; }

    // The unit at Pos for an error text: in a UTF-8 text, the first UTF-16 unit of the
    // character there (the last unit of the text where an open comment left Pos).
    QString UnitText() const
    {
        if (Pos >= Len)
            return QString();
        if constexpr (Utf8) {
            if (S[Pos] >= 0x80) {
                const bool last = FAtLastUnit && Pos == Len - 1;
                int from = Pos;
                if (last)
                    while (from > 0 && S[from - 1] >= 0x80)
                        --from;
                const QString decoded
                    = QorJsonUtf8::Decode(S + from, last ? Len - from : qMin(Len - Pos, 4));
                return QString(last ? decoded.back() : decoded.front());
            }
        }
        return QString(QChar(S[Pos]));
    }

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
                FAtLastUnit = end < 0;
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
    TSpan ReadQuotedView(bool &AEscaped)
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
        const TSpan token(S + start, size_t(Pos - start));
        ++Pos;
        return token;
    }

    // A member key. Objects of one list tend to repeat their keys in the same order, so the
    // keys of the previous object at the same depth are shared instead of allocated again.
    QString ReadKey(int ADepth, size_t AIndex)
    {
        bool escaped = false;
        const TSpan raw = S[Pos] == u'"' ? ReadQuotedView(escaped) : ReadBare();
        if (escaped)
            return Unescape(Units(raw));
        std::vector<QString> &keys = Slot(FKeys, ADepth);
        if (AIndex < keys.size() && IsSameAscii(keys[AIndex], raw))
            return keys[AIndex];
        const QStringView token = Units(raw);
        if (AIndex < keys.size() && keys[AIndex] == token)
            return keys[AIndex];
        // A model that copies short keys into its members (T::ViewedKeyUnits) is given them as
        // views of the text (of their decoded units in a UTF-8 text), which stays alive until
        // the members are taken over.
        QString key = token.size() <= T::ViewedKeyUnits
            ? QString::fromRawData(Kept(token), token.size())
            : token.toString();
        if (AIndex < keys.size())
            keys[AIndex] = key;
        else if (AIndex == keys.size() && AIndex < MaxSharedKeys)
            keys.push_back(key);
        return key;
    }

    // The units of a short key where they stay until the reader goes: the text itself, or for
    // a UTF-8 text a block of decoded keys.
    const QChar *Kept(QStringView AUnits)
    {
        if constexpr (Utf8) {
            constexpr qsizetype BlockUnits = 8192;
            if (AUnits.isEmpty())
                return AUnits.data();
            if (FKeptRoom < AUnits.size()) {
                FKept.emplace_back(new char16_t[BlockUnits]);
                FKeptRoom = BlockUnits;
            }
            char16_t *units = FKept.back().get() + (BlockUnits - FKeptRoom);
            std::memcpy(units, AUnits.data(), size_t(AUnits.size()) * sizeof(char16_t));
            FKeptRoom -= AUnits.size();
            return reinterpret_cast<const QChar *>(units);
        } else {
            return AUnits.data();
        }
    }

    template<class TItem>
    static TItem &Slot(std::deque<TItem> &ASlots, int ADepth)
    {
        while (static_cast<int>(ASlots.size()) <= ADepth)
            ASlots.emplace_back();
        return ASlots[static_cast<size_t>(ADepth)];
    }

    TSpan ReadBare()
    {
        const int start = Pos;
        while (Pos < Len && IsBareUnit(S[Pos]))
            ++Pos;
        return TSpan(S + start, size_t(Pos - start));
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
        if constexpr (requires { T::PacksLists; }) {
            if (ReadTexts(AContainer))
                return;
        }
        // Items are collected and added in one step, so that the list takes its room once (the
        // container keeps what was read when an error ends the reading). The collecting vector
        // is kept per depth.
        std::vector<Item> &items = Slot(FItems, ADepth);
        items.clear();
        try {
            ReadItems(items, ADepth);
        } catch (...) {
            T::AdoptItems(AContainer, items);
            throw;
        }
        T::AdoptItems(AContainer, items);
    }

    static Value &NewItem(std::vector<Item> &AItems) { return T::NewItem(AItems); }

    // A list of scalars only, read as the texts its items would hold (quoted texts unescaped,
    // bare tokens as they stand) and handed over in one step (what was read when an error
    // ends the reading too). False, with nothing read, at an item that is a container: that
    // list is read item by item.
    bool ReadTexts(Container &AContainer)
    {
        const int start = Pos;
        FTextUnits.clear();
        FTextEnds.clear();
        try {
            for (;;) {
                Skip();
                CheckNotAtEnd();
                const char16_t unit = S[Pos];
                if (unit == u'"') {
                    bool escaped = false;
                    const TSpan token = ReadQuotedView(escaped);
                    AppendText(token, escaped);
                    Skip();
                } else if (unit == u'{' || unit == u'[') {
                    Pos = start;
                    return false;
                } else if (StartsBareItem(unit)) {
                    AppendText(ReadBare(), false);
                } else if (unit != u']') {
                    T::RaiseListChar(UnitText());
                }
                if (EndOfItems())
                    break;
            }
        } catch (...) {
            T::AdoptTexts(AContainer, FTextUnits, FTextEnds);
            throw;
        }
        T::AdoptTexts(AContainer, FTextUnits, FTextEnds);
        return true;
    }

    // A token never takes fewer units of the text than its text has.
    void AppendText(TSpan AToken, bool AEscaped)
    {
        const size_t start = FTextUnits.size();
        const size_t length = AToken.size();
        FTextUnits.resize(start + length);
        char16_t *out = FTextUnits.data() + start;
        size_t written = length;
        if (AEscaped)
            written = size_t(UnescapeInto(Units(AToken), out));
        else if constexpr (Utf8)
            written = size_t(QorJsonUtf8::DecodeInto(out, AToken.data(), qsizetype(length)));
        else if (length != 0)
            std::memcpy(out, AToken.data(), length * sizeof(char16_t));
        if (written != length)
            FTextUnits.resize(start + written);
        FTextEnds.push_back(static_cast<uint32_t>(FTextUnits.size()));
    }

    void ReadItems(std::vector<Item> &AItems, int ADepth)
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
            } else if (StartsBareItem(unit)) {
                NewItem(AItems).SetAsString(SharedText(ReadBare()));
            } else if (unit != u']') {
                T::RaiseListChar(UnitText());
            }
            if (EndOfItems())
                return;
        }
    }

    // After a list item: true at the list's closing bracket, else past the comma before the
    // next item (any other unit there is an error).
    bool EndOfItems()
    {
        Skip();
        CheckNotAtEnd();
        if (S[Pos] == u']')
            return true;
        if (S[Pos] != u',')
            T::RaiseListChar(UnitText());
        ++Pos;
        return false;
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
            Value &value = T::NewMember(AMembers, std::move(key));
            const char16_t unit = S[Pos];
            if (unit == u'"')
                value.SetAsString(ReadQuotedShared());
            else if (unit == u'[' || unit == u'{')
                ReadNested(value, unit, ADepth);
            else
                T::SetBare(value, Units(ReadBare()));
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

    const TUnit *S;
    int Len;
    int Pos = 0;
    bool FEndedAtEmptyKey = false;
    // An open comment ran to the end of the text and left Pos at its last unit.
    bool FAtLastUnit = false;
    // Decoded units of the current UTF-8 token.
    std::u16string FScratch;
    // Blocks of short keys decoded from a UTF-8 text, and the room left in the last one.
    std::vector<std::unique_ptr<char16_t[]>> FKept;
    qsizetype FKeptRoom = 0;
    std::deque<std::vector<Member>> FMembers;
    std::deque<std::vector<Item>> FItems;
    std::deque<std::vector<QString>> FKeys;
    std::deque<TMemberOrder> FOrders;
    std::vector<QString> FShared;
    // The texts of the list ReadTexts reads (one list at a time: it reads no nested list).
    std::vector<char16_t> FTextUnits;
    std::vector<uint32_t> FTextEnds;
};

} // namespace QorJsonText
