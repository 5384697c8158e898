// The older map of the legacy value model: text keys, always compared without regard to the
// case of a-z, kept in ascending order; values are references the map never releases.
#pragma once

#include "_QOR.HashMaps.h"

namespace HashMaps {

using ::TPointerEntry;

class TPointerMap
{
public:
    TPointerMap() = default;
    TPointerMap(const TPointerMap &) = delete;
    TPointerMap &operator=(const TPointerMap &) = delete;

    int Count() const { return FList.Count(); }
    int GetCount() const { return FList.Count(); }
    bool Find(const QString &AKey, int &APosition) const { return FList.Find(AKey, APosition); }
    bool Exists(const QString &AKey) const { return FList.Exists(AKey); }
    // The key's value, or null when the key is absent.
    void *Values(const QString &AKey) const { return FList.Values(AKey); }
    void *GetValue(const QString &AKey) const { return FList.Values(AKey); }
    void SetValue(const QString &AKey, void *AValue) { AddOrUpdate(AKey, AValue); }
    // An existing key (keeping its first spelling) gets the new value; an absent key is
    // inserted at its sorted place.
    void AddOrUpdate(const QString &AKey, void *AValue) { FList.SetValue(AKey, AValue); }
    void Delete(const QString &AKey) { FList.Delete(AKey); }
    void DeleteByIndex(int AIndex) { FList.DeleteByIndex(AIndex); }
    // Outside 0..Count - 1 these raise EListError.
    QString KeyByIndex(int AIndex) const { return FList.KeyByIndex(AIndex); }
    void *ValueByIndex(int AIndex) const { return FList.ValueByIndex(AIndex); }
    QString GetKeyByIndex(int AIndex) const { return FList.KeyByIndex(AIndex); }
    void *GetValueByIndex(int AIndex) const { return FList.ValueByIndex(AIndex); }
    TPointerEntry &_ENTRY(int AIndex) { return FList._ENTRY(AIndex); }
    const TPointerEntry &_ENTRY(int AIndex) const { return FList._ENTRY(AIndex); }
    const std::vector<TPointerEntry> &List() const { return FList.List(); }
    void Clear() { FList.Clear(); }
    void Reserve(int ACapacity) { FList.Reserve(ACapacity); }
    // Clears the map and appends a copy of each source entry in the source's order.
    void Assign(const TPointerMap *ASource) { FList.Assign(ASource ? &ASource->FList : nullptr); }

private:
    ::TPointerMap FList {false};
};

} // namespace HashMaps
