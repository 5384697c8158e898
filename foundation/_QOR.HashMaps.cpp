/*
 * Keeps pointers under text keys in a list sorted by CompareKeys, and Find relies on that order.
 * SetValue puts a new entry at the position Find reports, so the list stays sorted. Choose the
 * case sensitivity while the map is empty, because changing it does not sort the entries again.
 */
#include "_QOR.HashMaps.h"
#include "_QOR.SortedSearch.h"

#include "rtl/Classes.h"

#include <algorithm>

namespace {

inline char16_t FoldAsciiLetter(char16_t AUnit)
{
    // Folding to upper case also fixes where signs sort: "_" (0x5F) comes after "b", which counts
    // as "B" (0x42), not as 0x62.
    return (AUnit >= u'a' && AUnit <= u'z') ? static_cast<char16_t>(AUnit - 32) : AUnit;
}

inline int CompareLengths(qsizetype A, qsizetype B)
{
    // Compares instead of subtracting, since a difference of two qsizetype values may not fit an
    // int.
    return A < B ? -1 : (A > B ? 1 : 0);
}

} // namespace

int CompareKeysCaseSensitive(const QString &A, const QString &B)
{
    const char16_t *a = reinterpret_cast<const char16_t *>(A.constData());
    const char16_t *b = reinterpret_cast<const char16_t *>(B.constData());
    const qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    // One text begins with the other here, and the shorter comes first: "ab" before "abc".
    return CompareLengths(A.size(), B.size());
}

int CompareTextsIgnoreCase(QStringView A, QStringView B)
{
    const char16_t *a = reinterpret_cast<const char16_t *>(A.constData());
    const char16_t *b = reinterpret_cast<const char16_t *>(B.constData());
    const qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        const char16_t ua = FoldAsciiLetter(a[i]);
        const char16_t ub = FoldAsciiLetter(b[i]);
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    return CompareLengths(A.size(), B.size());
}

void TMap::SetCaseSensitive(bool AValue)
{
    CompareKeys = AValue ? CompareKeysCaseSensitive : CompareKeysIgnoreCase;
}

bool TMap::Exists(const QString &AKey) const
{
    int position = 0;
    return Find(AKey, position);
}

TPointerEntry &TMap::Entry(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        RaiseListIndexError(AIndex);
    return _ENTRY(AIndex);
}

const TPointerEntry &TMap::Entry(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        RaiseListIndexError(AIndex);
    return _ENTRY(AIndex);
}

void TMap::Assign(const TMap *ASource)
{
    Clear();
    if (ASource != nullptr && ASource != this)
        FList = ASource->FList;
}

void TCustomPointerMap::Clear()
{
    FList.clear();
}

TPointerMap::TPointerMap()
{
    SetCaseSensitive(true);
}

TPointerMap::TPointerMap(bool ACaseSensitive)
    : TPointerMap()
{
    SetCaseSensitive(ACaseSensitive);
}

TPointerMap::~TPointerMap()
{
    Clear();
}

bool TPointerMap::Find(const QString &AKey, int &APosition) const
{
    // When the key is absent, APosition is where it belongs; SetValue inserts there.
    return FindSorted(
        Count(), [&](int AIndex) { return CompareKeys(_ENTRY(AIndex).Key, AKey); }, APosition);
}

void *TPointerMap::Values(const QString &AKey) const
{
    int position = 0;
    // A stored null looks like a missing key; Exists tells them apart.
    return Find(AKey, position) ? _ENTRY(position).Value : nullptr;
}

void TPointerMap::SetValue(const QString &AKey, void *AValue)
{
    // Keys that arrive in ascending order are appended without a search.
    if (FList.empty() || CompareKeys(FList.back().Key, AKey) < 0) {
        FList.push_back(TPointerEntry {AKey, AValue});
        return;
    }
    // With "a" and "c" stored, "b" gets position 1 and goes between them. A known key only gets
    // the new pointer; what the old one points to is not freed.
    int position = 0;
    if (Find(AKey, position))
        _ENTRY(position).Value = AValue;
    else
        FList.insert(FList.begin() + position, TPointerEntry {AKey, AValue});
}

void TPointerMap::Delete(const QString &AKey)
{
    int position = 0;
    if (Find(AKey, position))
        FList.erase(FList.begin() + position);
}

void TPointerMap::DeleteByIndex(int AIndex)
{
    // Called only for its range check, so that erase never gets an index outside the list.
    Entry(AIndex);
    FList.erase(FList.begin() + AIndex);
}
