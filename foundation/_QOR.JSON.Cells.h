// The value cells and container steps shared by the JSON model (_QOR.JSON) and its legacy twin
// (PhpArrays): the conversions every getter makes, the deep copy of a cell and the adoption of
// members into a map kept in key order. Where the models differ (date texts, errors, names) the
// caller supplies its own step.
#pragma once

#include "_QOR.HashMaps.h"
#include "_QOR.JSON.Text.h"
#include "rtl/DateUtils.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

namespace QorJsonCells {

using QorJsonText::TKind;

// Truncates toward zero; NaN gives 0 and values beyond the 64-bit range saturate.
int64_t TruncToInt64(double AValue);
int32_t LowBits(int64_t AValue);
// Truncates toward zero; NaN gives 0 and values beyond the 32-bit range saturate.
int32_t TruncToInt32(double AValue);
int64_t DateTimeToUnix(TDateTime AValue);
TDateTime UnixToDateTime(int64_t AValue);
// Integer text: optional sign and decimal digits (or hexadecimal after "$"); 0 otherwise.
int64_t TextToInt64(const QString &AText);
int32_t TextToInt32(const QString &AText);
double TextToFloat(const QString &AText);

inline bool IsTextKind(int AKind)
{
    return AKind == QorJsonText::kString || AKind == QorJsonText::kNakedString;
}

template<class TCell>
int32_t CellAsInteger(int AKind, const TCell &AData)
{
    switch (AKind) {
    case QorJsonText::kInteger:
        return std::get<int32_t>(AData);
    case QorJsonText::kInt64:
        return LowBits(std::get<int64_t>(AData));
    case QorJsonText::kString:
    case QorJsonText::kNakedString:
        return TextToInt32(std::get<QString>(AData));
    case QorJsonText::kFloat:
        return TruncToInt32(std::get<double>(AData));
    case QorJsonText::kBoolean:
        return std::get<bool>(AData) ? 1 : 0;
    default:
        return 0;
    }
}

template<class TCell>
int64_t CellAsInt64(int AKind, const TCell &AData)
{
    switch (AKind) {
    case QorJsonText::kInteger:
        return std::get<int32_t>(AData);
    case QorJsonText::kInt64:
        return std::get<int64_t>(AData);
    case QorJsonText::kString:
    case QorJsonText::kNakedString:
        return TextToInt64(std::get<QString>(AData));
    case QorJsonText::kFloat:
        return TruncToInt64(std::get<double>(AData));
    case QorJsonText::kBoolean:
        return std::get<bool>(AData) ? 1 : 0;
    case QorJsonText::kDate:
    case QorJsonText::kDateTime:
        return DateTimeToUnix(std::get<double>(AData));
    default:
        return 0;
    }
}

template<class TCell>
double CellAsFloat(int AKind, const TCell &AData)
{
    switch (AKind) {
    case QorJsonText::kInteger:
        return std::get<int32_t>(AData);
    case QorJsonText::kInt64:
        return static_cast<double>(std::get<int64_t>(AData));
    case QorJsonText::kString:
    case QorJsonText::kNakedString:
        return TextToFloat(std::get<QString>(AData));
    case QorJsonText::kFloat:
    case QorJsonText::kTime:
    case QorJsonText::kDate:
    case QorJsonText::kDateTime:
        return std::get<double>(AData);
    case QorJsonText::kBoolean:
        return std::get<bool>(AData) ? 1 : 0;
    default:
        return 0;
    }
}

template<class TCell>
bool CellAsBoolean(int AKind, const TCell &AData)
{
    switch (AKind) {
    case QorJsonText::kInteger:
        return std::get<int32_t>(AData) != 0;
    case QorJsonText::kInt64:
        return std::get<int64_t>(AData) != 0;
    case QorJsonText::kString:
    case QorJsonText::kNakedString:
        return !std::get<QString>(AData).isEmpty();
    case QorJsonText::kFloat:
        return std::get<double>(AData) != 0;
    case QorJsonText::kBoolean:
        return std::get<bool>(AData);
    case QorJsonText::kTime:
    case QorJsonText::kDate:
    case QorJsonText::kDateTime:
        return std::get<double>(AData) > 0;
    case QorJsonText::kObject:
    case QorJsonText::kList:
        return true;
    default:
        return false;
    }
}

// ADateText(kind, number) writes the three date kinds, each model by its own writers.
template<class TCell, class TDateText>
QString CellAsString(int AKind, const TCell &AData, TDateText ADateText)
{
    switch (AKind) {
    case QorJsonText::kInteger:
        return IntToStr(std::get<int32_t>(AData));
    case QorJsonText::kInt64:
        return IntToStr(std::get<int64_t>(AData));
    case QorJsonText::kString:
    case QorJsonText::kNakedString:
        return std::get<QString>(AData);
    case QorJsonText::kFloat:
        return FloatToStr(std::get<double>(AData));
    case QorJsonText::kBoolean:
        return std::get<bool>(AData) ? QStringLiteral("true") : QStringLiteral("false");
    case QorJsonText::kTime:
    case QorJsonText::kDate:
    case QorJsonText::kDateTime:
        return ADateText(AKind, std::get<double>(AData));
    default:
        return QString();
    }
}

// AReadText(text) reads a date-time text, each model by its own reader.
template<class TCell, class TReadText>
TDateTime CellAsDateTime(int AKind, const TCell &AData, TReadText AReadText)
{
    switch (AKind) {
    case QorJsonText::kInt64:
        return UnixToDateTime(std::get<int64_t>(AData));
    case QorJsonText::kString:
    case QorJsonText::kNakedString:
        return AReadText(std::get<QString>(AData));
    case QorJsonText::kFloat:
    case QorJsonText::kTime:
    case QorJsonText::kDate:
    case QorJsonText::kDateTime:
        return std::get<double>(AData);
    default:
        return 0;
    }
}

template<class T>
struct IsOwnedContainer : std::false_type
{ };
template<class T>
struct IsOwnedContainer<std::unique_ptr<T>> : std::true_type
{ };

// A deep copy of a cell: a container is copied into a new container of its kind.
template<class TCell>
TCell CopyCell(const TCell &ASrc)
{
    return std::visit(
        [](const auto &cell) -> TCell {
            using T = std::decay_t<decltype(cell)>;
            if constexpr (IsOwnedContainer<T>::value) {
                auto copy = std::make_unique<typename T::element_type>(cell->IsList());
                copy->Assign(*cell);
                return copy;
            } else {
                return cell;
            }
        },
        ASrc);
}

// Deep copies of a container's items (AIsList) or members, built aside so that the source may
// even be a part of the container that takes them.
template<class TValue, class TMap, class TMember>
void CopyEntries(const std::vector<std::unique_ptr<TValue>> &AList, const TMap &AMap, bool AIsList,
    std::vector<std::unique_ptr<TValue>> &AItems, std::vector<TMember> &AMembers)
{
    if (AIsList) {
        AItems.reserve(AList.size());
        for (const auto &item : AList) {
            AItems.push_back(std::make_unique<TValue>());
            AItems.back()->Assign(*item);
        }
        return;
    }
    AMembers.reserve(static_cast<size_t>(AMap.Count()));
    for (const auto &entry : AMap.List()) {
        AMembers.emplace_back(entry.Key, std::make_unique<TValue>());
        AMembers.back().second->Assign(*static_cast<const TValue *>(entry.Value));
    }
}

// Appends items read in one go, with the room for all of them taken at once.
template<class TValue>
void AdoptItems(
    std::vector<std::unique_ptr<TValue>> &AList, std::vector<std::unique_ptr<TValue>> &AItems)
{
    AList.reserve(AList.size() + AItems.size());
    for (auto &item : AItems)
        AList.push_back(std::move(item));
    AItems.clear();
}

// Adds one member to a map that owns its values; an existing key keeps its spelling and gets
// the new value, the old one released.
template<class TValue, class TMap>
void AdoptMember(TMap &AMap, QString AKey, std::unique_ptr<TValue> AValue)
{
    int position = 0;
    if (!AMap.Count() || CompareKeysIgnoreCase(AMap._ENTRY(AMap.Count() - 1).Key, AKey) < 0) {
        AMap.SetValue(AKey, AValue.release());
    } else if (AMap.Find(AKey, position)) {
        auto &entry = AMap._ENTRY(position);
        delete static_cast<TValue *>(entry.Value);
        entry.Value = AValue.release();
    } else {
        AMap.SetValue(AKey, AValue.release());
    }
}

// True when the members' keys are the very texts of AKeys, in the same order.
template<class TMember>
bool SameKeyTexts(const std::vector<QString> &AKeys, const std::vector<TMember> &AMembers)
{
    if (AKeys.size() != AMembers.size())
        return false;
    for (size_t i = 0; i < AKeys.size(); ++i)
        if (AKeys[i].constData() != AMembers[i].first.constData()
            || AKeys[i].size() != AMembers[i].first.size())
            return false;
    return true;
}

// The first four units of a key, a-z folded, as a number that orders as the keys do: a key
// whose head is smaller is smaller; equal heads say nothing (a shorter key reads as if it
// went on with zeros).
inline uint64_t KeyHead(const QString &AKey)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(AKey.constData());
    const qsizetype length = std::min<qsizetype>(AKey.size(), 4);
    uint64_t head = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        char16_t unit = i < length ? units[i] : 0;
        if (unit >= u'a' && unit <= u'z')
            unit = static_cast<char16_t>(unit - 32);
        head = (head << 16) | unit;
    }
    return head;
}

// The positions of members in ascending key order (equal keys in the order they were read);
// AUnique tells whether no two keys are equal. With AOrder, the sort of the previous call is
// reused when the keys are the very same texts in the same order (the reader shares the keys
// of objects that repeat them), and a new sort is kept there; AOwnOrder holds it otherwise.
template<class TMember>
const std::vector<uint32_t> &SortMembers(const std::vector<TMember> &AMembers,
    QorJsonText::TMemberOrder *AOrder, std::vector<uint32_t> &AOwnOrder, bool &AUnique)
{
    const auto keyOf
        = [&AMembers](uint32_t AIndex) -> const QString & { return AMembers[AIndex].first; };
    const size_t count = AMembers.size();
    std::vector<uint32_t> &order = AOrder ? AOrder->Order : AOwnOrder;
    AUnique = true;
    if (AOrder && AOrder->Valid && SameKeyTexts(AOrder->Keys, AMembers)) {
        AUnique = AOrder->Unique;
        return order;
    }
    // One pass finds out whether the keys came in ascending order without repeats (the usual
    // case); otherwise one stable sort of the positions per object keeps parsing large objects
    // fast whatever order their keys come in, and equal keys stay in the order they were read.
    bool ordered = true;
    for (size_t i = 1; i < count && ordered; ++i) {
        const int c = CompareKeysIgnoreCase(AMembers[i - 1].first, AMembers[i].first);
        ordered = c <= 0;
        AUnique = AUnique && c != 0;
    }
    order.resize(count);
    if (ordered) {
        for (size_t i = 0; i < count; ++i)
            order[i] = static_cast<uint32_t>(i);
    } else {
        // Sorted by the first units of each key held beside its position, so that most
        // comparisons do not reach into the texts themselves; equal heads compare the keys.
        std::vector<std::pair<uint64_t, uint32_t>> heads(count);
        for (size_t i = 0; i < count; ++i)
            heads[i] = {KeyHead(keyOf(uint32_t(i))), static_cast<uint32_t>(i)};
        std::stable_sort(heads.begin(), heads.end(), [&keyOf](const auto &A, const auto &B) {
            if (A.first != B.first)
                return A.first < B.first;
            return CompareKeysIgnoreCase(keyOf(A.second), keyOf(B.second)) < 0;
        });
        for (size_t i = 0; i < count; ++i)
            order[i] = heads[i].second;
        for (size_t i = 1; i < count && AUnique; ++i)
            AUnique = heads[i - 1].first != heads[i].first
                || CompareKeysIgnoreCase(keyOf(order[i - 1]), keyOf(order[i])) != 0;
    }
    if (AOrder) {
        AOrder->Keys.clear();
        for (const TMember &member : AMembers)
            AOrder->Keys.push_back(member.first);
        AOrder->Unique = AUnique;
        AOrder->Valid = true;
    }
    return order;
}

// Calls AAdd(key, value) once per distinct key in ascending key order: the key as first read,
// the value read last for it.
template<class TMember, class TAdd>
void ForEachSortedMember(
    std::vector<TMember> &AMembers, const std::vector<uint32_t> &AOrder, bool AUnique, TAdd AAdd)
{
    const size_t count = AMembers.size();
    if (AUnique) {
        for (uint32_t index : AOrder)
            AAdd(std::move(AMembers[index].first), std::move(AMembers[index].second));
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        size_t last = i;
        while (last + 1 < count
            && CompareKeysIgnoreCase(AMembers[AOrder[i]].first, AMembers[AOrder[last + 1]].first)
                == 0)
            ++last;
        AAdd(std::move(AMembers[AOrder[i]].first), std::move(AMembers[AOrder[last]].second));
        i = last;
    }
}

// Adds members to a map that owns its values (the later of two equal keys wins, the first
// spelling stays); with AOrder as SortMembers says.
template<class TMap, class TMember>
void AdoptMembers(
    TMap &AMap, std::vector<TMember> &AMembers, QorJsonText::TMemberOrder *AOrder = nullptr)
{
    using TValue = typename TMember::second_type::element_type;
    std::vector<uint32_t> ownOrder;
    bool unique = true;
    const std::vector<uint32_t> &order = SortMembers(AMembers, AOrder, ownOrder, unique);
    AMap.Reserve(AMap.Count() + static_cast<int>(AMembers.size()));
    const bool fresh = unique && AMap.Count() == 0;
    ForEachSortedMember(
        AMembers, order, unique, [&](QString &&AKey, std::unique_ptr<TValue> &&AValue) {
            if (fresh)
                AMap.SetValue(AKey, AValue.release());
            else
                AdoptMember<TValue>(AMap, std::move(AKey), std::move(AValue));
        });
    AMembers.clear();
}

} // namespace QorJsonCells
