// The lenient JSON reader shared by the JSON model (_QOR.JSON) and its legacy twin (PhpArrays),
// over one UTF-16 text. Each model supplies a traits struct: its container operations, the
// cells it collects while reading (ItemCell, MemberCell with NewItem/NewMember), its errors and its
// rule for bare values. Errors are raised by the traits; the container keeps what was read.
#pragma once

#include "_QOR.JSON.Text.h"

#include <QString>
#include <QStringView>

#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace QorJsonText {

// The recursive-descent reader over one text and one position.
template<class T>
class TReader
{
public:
    using Container = typename T::Container;
    using Value = typename T::Value;
    using Item = typename T::ItemCell;
    using Member = typename T::MemberCell;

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
    // Short texts repeat in large messages (flags, codes, units, dates, small numbers read as
    // texts): the reader keeps one copy of each recently read short text and hands out shared
    // copies of it, which saves an allocation and its memory per repeated value. The table
    // grows with the text, so that large messages keep more of their repeated texts.
    static constexpr qsizetype MaxSharedLength = 32;
    static constexpr size_t MinSharedSlots = 256;
    static constexpr size_t MaxSharedSlots = 16384;

    QString SharedText(QStringView AToken)
    {
        const qsizetype length = AToken.size();
        if (length == 0 || length > MaxSharedLength)
            return AToken.toString();
        const char16_t *units = reinterpret_cast<const char16_t *>(AToken.data());
        size_t hash = static_cast<size_t>(length);
        for (qsizetype i = 0; i < length; ++i)
            hash = hash * 31 + units[i];
        if (FShared.empty()) {
            size_t slots = MinSharedSlots;
            while (slots < MaxSharedSlots && slots * 64 < static_cast<size_t>(Len))
                slots *= 2;
            FShared.resize(slots);
        }
        QString &slot = FShared[(hash ^ (hash >> 9)) & (FShared.size() - 1)];
        if (slot.size() != length
            || std::memcmp(slot.constData(), units, size_t(length) * sizeof(char16_t)) != 0)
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
        // A model that copies short keys into its members (T::ViewedKeyUnits) is given them as
        // views of the text, which stays alive until the members are taken over.
        QString key = token.size() <= T::ViewedKeyUnits
            ? QString::fromRawData(token.data(), token.size())
            : token.toString();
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
                    const QStringView token = ReadQuotedView(escaped);
                    AppendText(token, escaped);
                    Skip();
                } else if (unit == u'{' || unit == u'[') {
                    Pos = start;
                    return false;
                } else if (IsDigit(unit) || IsLetter(unit) || unit == u'_' || unit == u'-') {
                    AppendText(ReadBare(), false);
                } else if (unit != u']') {
                    T::RaiseListChar(UnitText());
                }
                Skip();
                CheckNotAtEnd();
                if (S[Pos] == u']')
                    break;
                if (S[Pos] != u',')
                    T::RaiseListChar(UnitText());
                ++Pos;
            }
        } catch (...) {
            T::AdoptTexts(AContainer, FTextUnits, FTextEnds);
            throw;
        }
        T::AdoptTexts(AContainer, FTextUnits, FTextEnds);
        return true;
    }

    void AppendText(QStringView AToken, bool AEscaped)
    {
        const size_t start = FTextUnits.size();
        const size_t length = static_cast<size_t>(AToken.size());
        FTextUnits.resize(start + length);
        const char16_t *units = reinterpret_cast<const char16_t *>(AToken.data());
        if (AEscaped)
            FTextUnits.resize(start + size_t(UnescapeInto(AToken, FTextUnits.data() + start)));
        else if (length != 0)
            std::memcpy(FTextUnits.data() + start, units, length * sizeof(char16_t));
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
            Value &value = T::NewMember(AMembers, std::move(key));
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
    std::deque<std::vector<Item>> FItems;
    std::deque<std::vector<QString>> FKeys;
    std::deque<TMemberOrder> FOrders;
    std::vector<QString> FShared;
    // The texts of the list ReadTexts reads (one list at a time: it reads no nested list).
    std::vector<char16_t> FTextUnits;
    std::vector<uint32_t> FTextEnds;
};

} // namespace QorJsonText
