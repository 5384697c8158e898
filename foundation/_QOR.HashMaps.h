// Maps from text keys to untyped references, kept as one array in ascending key order and
// searched by binary search. A map never owns the values it holds.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

struct TPointerEntry
{
    QString Key;
    void *Value = nullptr;
};

// Key comparisons: negative, zero or positive. Both compare UTF-16 code units as unsigned
// numbers; the case-insensitive one first maps "a" to "z" onto "A" to "Z" (nothing else).
int CompareKeysCaseSensitive(const QString &A, const QString &B);
// The same over views of texts.
int CompareTextsIgnoreCase(QStringView A, QStringView B);
inline int CompareKeysIgnoreCase(const QString &A, const QString &B)
{
    return CompareTextsIgnoreCase(A, B);
}
using TKeyCompare = int (*)(const QString &, const QString &);

// The common part of the maps: the entry list and the comparison in use.
class TMap
{
public:
    TMap(const TMap &) = delete;
    TMap &operator=(const TMap &) = delete;
    virtual ~TMap() = default;

    const std::vector<TPointerEntry> &List() const { return FList; }
    int Count() const { return static_cast<int>(FList.size()); }
    bool CaseSensitive() const { return CompareKeys == CompareKeysCaseSensitive; }
    // Selects the comparison; the entries are not re-sorted, so call it only on an empty map.
    void SetCaseSensitive(bool AValue);

    // Room for ACapacity entries, so that building a large map does not regrow its list.
    void Reserve(int ACapacity) { FList.reserve(static_cast<size_t>(ACapacity)); }

    bool Exists(const QString &AKey) const;
    virtual void Clear() = 0;
    // True with the entry's index, or False with the index at which AKey would be inserted.
    virtual bool Find(const QString &AKey, int &APosition) const = 0;

    // The entry at an index without a range check (for an index just found).
    TPointerEntry &_ENTRY(int AIndex) { return FList[static_cast<size_t>(AIndex)]; }
    const TPointerEntry &_ENTRY(int AIndex) const { return FList[static_cast<size_t>(AIndex)]; }
    // The entry at an index; outside 0..Count - 1 raises EListError.
    TPointerEntry &Entry(int AIndex);
    const TPointerEntry &Entry(int AIndex) const;

    // Clears this map, then copies the source's entries in its order (keys and value
    // references; a shallow copy). A null source leaves the map empty.
    void Assign(const TMap *ASource);

protected:
    // Keys are compared without regard to case unless a derived class decides otherwise.
    TMap() = default;

    std::vector<TPointerEntry> FList;
    TKeyCompare CompareKeys = CompareKeysIgnoreCase;
};

// Entry access by position.
class TCustomPointerMap : public TMap
{
public:
    void Clear() override;
    QString KeyByIndex(int AIndex) const { return Entry(AIndex).Key; }
    void *ValueByIndex(int AIndex) const { return Entry(AIndex).Value; }

protected:
    TCustomPointerMap() = default;
};

// The map by key. The parameterless constructor compares with regard to case; the other one
// compares as its argument says.
class TPointerMap : public TCustomPointerMap
{
public:
    TPointerMap();
    explicit TPointerMap(bool ACaseSensitive);
    ~TPointerMap() override;

    bool Find(const QString &AKey, int &APosition) const override;
    // The key's value, or null when the key is absent.
    void *Values(const QString &AKey) const;
    // An existing key (with its first spelling) gets the new value, the old one is dropped
    // without being released; an absent key gets a new entry at its sorted place.
    void SetValue(const QString &AKey, void *AValue);
    void Delete(const QString &AKey);
    void DeleteByIndex(int AIndex);
};
