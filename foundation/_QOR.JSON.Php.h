// The PHP-style serialisation and the session form shared by the JSON model (_QOR.JSON) and its
// legacy twin (PhpArrays): writers, the reader (0-based positions) and the top-level steps.
// Errors are raised by the model's traits.
#pragma once

#include "_QOR.JSON.Text.h"

#include <QString>
#include <QStringView>

#include <algorithm>

namespace QorJsonText {

// Declared ahead because containers and values write each other recursively.
template<class T>
void PhpWriteValue(QString &AOut, const typename T::Value &AValue);

// Writes the entry count and then key and value pairs; a list uses its 0-based positions as keys.
// A list holding only the text x becomes a:1:{i:0;s:1:"x";}. No separator is added after a value,
// because PhpWriteValue ends each scalar itself.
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
            const auto key = T::Key(AContainer, i);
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

// Scalars leave the switch by break to share the closing ";". The unassigned value has it in its
// literal, and a container ends with "}" instead, so those cases return early.
template<class T>
void PhpWriteValue(QString &AOut, const typename T::Value &AValue)
{
    const int kind = static_cast<int>(AValue._Type());
    switch (kind) {
    case kUnassigned:
        AOut += u"N;";
        return;
    // Both widths share one form; ReadValue chooses the width again from the number's range.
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
    // Dates and times go out as texts, so the reader brings them back through SetAsString and not
    // as date kinds.
    case kString:
    case kNakedString:
    case kTime:
    case kDate:
    case kDateTime: {
        const QString text = AValue.AsString();
        AOut += u"s:";
        // This is the length before escaping. ReadText skips the number and looks for the closing
        // quote instead.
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

    // The text is kept by reference and must outlive the reader.
    TPhpReader(const QString &AText, int ALength)
        : FText(AText)
        , Len(std::min(ALength, static_cast<int>(AText.size())))
    { }

    // Picks the form by the unit at APos and leaves APos behind the value. ADepth is the depth of
    // the enclosing container, so only the "a" case adds one.
    void ReadValue(Value &AValue, int &APos, int ADepth)
    {
        // The "N" case and the end of the text set nothing and rely on this clearing.
        AValue.Clear();
        // A value must follow the end of a key or of another value. Position 0 has nothing before
        // it and is exempt.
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
            // Only the number 1 is true; an unreadable one reads as 0 and gives false.
            AValue.SetAsBoolean(ReadInt(APos) == 1);
            break;
        case u'i': {
            // 2147483647 is still stored as 32-bit, 2147483648 as 64-bit.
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
            // The container starts as an object and ReadContainer may turn it into a list, so the
            // value's kind can be matched only afterwards.
            ReadContainer(T::MakeObject(AValue), APos, ADepth + 1);
            T::MatchKindToContainer(AValue);
            break;
        // At gives 0 past the end; stepping on still moves the position.
        case 0:
            ++APos;
            break;
        default:
            T::RaiseUnsupported(Before(APos), From(APos));
        }
    }

    // Reads the count between the first two colons, then the entries between the braces. For
    // a:1:{i:0;i:5;} the count is 1, the key starts at position 5, the value at 9, and APos ends
    // at 14.
    void ReadContainer(Container &AContainer, int &APos, int ADepth)
    {
        // Checked before anything is read, which bounds the recursion through ReadValue.
        if (ADepth > MaxDepth)
            T::RaiseTooDeep();
        int64_t count = 0;
        const int first = IndexOf(u':', APos);
        const int second = first < 0 ? -1 : IndexOf(u':', first + 1);
        // An unreadable count reads no entries, but the position still moves on past the closing
        // brace.
        if (second < 0 || !TryReadInt64(Mid(first + 1, second), count))
            count = 0;
        APos = second < 0 ? Len : second + 1;
        APos = After(u'{', APos);
        // The count is only an upper limit: a "}" or the end of the text stops the loop early,
        // however large the number is.
        for (int64_t k = 0; k < count; ++k) {
            const char16_t unit = At(APos);
            if (unit == u'i') {
                T::ChangeToList(AContainer);
                const int64_t index = ReadInt(APos);
                // An index equal to the running number appends an item. Any other goes through
                // MemberOf under its decimal text, so i:5 as the first entry uses the key "5".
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
        // A nested container has already consumed its own brace, so this one belongs to the
        // current level. Entries beyond the count are skipped only up to the next "}".
        APos = After(u'}', APos);
    }

private:
    char16_t At(int APos) const { return APos >= 0 && APos < Len ? FText.at(APos).unicode() : 0; }
    // ATo is exclusive; an end before the start gives an empty view.
    QStringView Mid(int AFrom, int ATo) const
    {
        return QStringView(FText).mid(AFrom, std::max(0, ATo - AFrom));
    }
    // At most 50 units on this side of the position, as context for an error.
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
        // From the start of i:42; this returns 42 and leaves APos at 5. The result is a view into
        // the text, not a copy.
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
    // An unreadable number gives 0, which callers cannot tell from a written 0.
    int64_t ReadInt(int &APos) const
    {
        int64_t value = 0;
        return TryReadInt64(Field(APos), value) ? value : 0;
    }
    // s:<length ignored>:"<text>"; with the text read as the JSON reader reads a quoted token
    // (a bare run of "-", digits and letters otherwise).
    QString ReadText(int &APos)
    {
        // The second colon ends the length field, so s:5:"ab"; still reads as ab.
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
    // Expects APos on the opening quote and leaves it behind the closing one, or at or just past
    // the end when that is missing.
    QString ReadQuotedAt(int &APos) const
    {
        const int start = ++APos;
        bool escaped = false;
        while (APos < Len && At(APos) != u'"') {
            // Steps over the backslash and the unit after it, so that an escaped quote does not
            // end the token.
            if (At(APos) == u'\\') {
                escaped = true;
                ++APos;
            }
            ++APos;
        }
        // A backslash as the last unit carries APos one past Len, hence the limit.
        const QStringView token = Mid(start, std::min(APos, Len));
        if (APos < Len)
            ++APos;
        return escaped ? Unescape(token) : token.toString();
    }

    const QString &FText;
    int Len;
};

// Empties the container and reads the PHP-style array text into it; True when reading moved.
template<class T>
bool PhpReadTop(typename T::Container &AContainer, const QString &AText)
{
    // Emptied before the text is checked, so a False result also leaves the container empty.
    AContainer.Clear();
    if (AText.isEmpty() || AText[0] != u'a')
        return false;
    int position = 0;
    // The outermost array counts as depth 1. A text of just "a" already moves the position to the
    // end and gives True with nothing read.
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
        // An integer 1 under the key a gives a|i:1; and the next key follows directly.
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
        // The key is everything up to the next bar. Without one, reading stops and the rest of the
        // text is ignored.
        const int bar = static_cast<int>(AText.indexOf(u'|', position));
        if (bar < 0)
            break;
        const QString key = AText.mid(position, bar - position);
        position = bar + 1;
        // Depth 0 makes a container stored here depth 1, as in PhpReadTop. ReadValue leaves the
        // position where the next key starts: in a|i:1;b|b:0; it goes from 2 to 6.
        reader.ReadValue(T::MemberOf(AContainer, key), position, 0);
    }
    // The position moves only once a bar is found, so a text without one gives False.
    return length > 0 && position > 0;
}

} // namespace QorJsonText
