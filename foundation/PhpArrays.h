// The legacy twin of the JSON model, used for the upload server's answers: TValue, and TArray,
// a keyed array or a list. It differs from _QOR.JSON in its conversions (floats in the general
// float form, 64-bit integer texts, its own date texts), in its errors (plain exceptions) and in
// its reader's and pretty writer's details.
#pragma once

#include "HashMaps.h"
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

class QIODevice;
namespace QorJsonText {
struct TMemberOrder;
}
struct TArrayTextTraits;

namespace PhpArrays {

// Errors of the PHP-style reader.
class EParsingException : public Exception
{
public:
    using Exception::Exception;
};

enum TValueType : uint8_t {
    vtUnassigned,
    vtInteger,
    vtInt64,
    vtString,
    vtNakedString,
    vtFloat,
    vtBoolean,
    vtTime,
    vtDate,
    vtDateTime,
    vtArray,
    vtList
};

class TArray;

class TValue
{
public:
    TValue() = default;
    TValue(const TValue &) = delete;
    TValue &operator=(const TValue &) = delete;
    ~TValue();

    void Clear();
    void Unassigned() { Clear(); }
    void Assign(const TValue &Src);

    TValueType _Type() const { return FType; }
    bool IsSet() const { return FType != vtUnassigned; }

    // Floats in the general float form; dates as "hh:nn:ss", "yyyy-mm-dd" and
    // "yyyy-mm-dd hh:nn:ss".
    QString AsString() const;
    QString AsNakedString() const { return AsString(); }
    int32_t AsInteger() const;
    // A text is read with the full 64-bit range.
    int64_t AsInt64() const;
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsTime() const;
    TDateTime AsDate() const;
    TDateTime AsDateTime() const;
    TArray *AsArray() const;
    TArray *AsList() const;

    void SetAsInteger(int32_t Value);
    void SetAsInt64(int64_t Value);
    void SetAsFloat(double Value);
    void SetAsBoolean(bool Value);
    void SetAsString(const QString &Value);
    void SetAsString(QString &&Value);
    void SetAsNakedString(const QString &Value);
    void SetAsTime(TDateTime AValue);
    void SetAsDate(TDateTime AValue);
    void SetAsDateTime(TDateTime AValue);
    void SetAsArray(std::unique_ptr<TArray> Value);
    void SetAsList(std::unique_ptr<TArray> Value);

    // The container when the kind matches; otherwise the value becomes a new empty one.
    TArray &MakeAsArray();
    TArray &MakeAsList();
    TValue &Values(const QString &AIndex);
    TValue &Items(int AIndex);
    TValue &Add();

    QString GetJsonString() const;
    QString PhpSerialize() const;
    bool PhpUnserialize(const QString &SerializeStr);
    void UnserializeValue(const QString &SerializeStr, int ALength, int &APos);

private:
    friend struct ::TArrayTextTraits;
    void SetCell(TValueType AKind, auto AValue)
    {
        FData = std::move(AValue);
        FType = AKind;
    }

    std::variant<std::monostate, int32_t, int64_t, QString, double, bool, std::unique_ptr<TArray>>
        FData;
    TValueType FType = vtUnassigned;
};

class TArray
{
public:
    // A keyed array, or a list when AIsList.
    explicit TArray(bool AIsList = false);
    TArray(const TArray &) = delete;
    TArray &operator=(const TArray &) = delete;
    ~TArray();

    // Empties the container and releases its values.
    void Clear();
    // Empties the container and hands its values to the caller.
    std::vector<std::unique_ptr<TValue>> ClearNoFree();
    void ChangeToArray();
    void ChangeToList();
    void Assign(const TArray &Src);

    bool IsList() const { return FIsList; }
    bool IsEmpty() const { return Count() == 0; }
    int Count() const;
    int GetCount() const { return Count(); }

    bool Exists(const QString &KeyName) const;
    // The member (added unassigned when absent); on a list raises Exception
    // "TArray is initialized as list not as array."
    TValue &Values(const QString &KeyName);
    QString KeyByIndex(int Index) const;
    TValue &ValueByIndex(int Index) const;
    // On a keyed array raises Exception "TArray is initialized as array not as list."
    TValue &Items(int Index) const;
    TValue &Add();
    bool HasComplexList() const;
    // Removes and releases an item of a list, or a key's member of a keyed array.
    void DeleteItem(int Index);
    void DeleteKey(const QString &KeyName);

    // Reads JSON text; a text that does not start with a bracket leaves the array empty.
    void ParseJson(const QString &JsonStr);
    QString GetJsonString(bool APretty = false) const;
    QString GetSimpleListString(bool Pretty) const;
    void LoadFromFile(const QString &AFileName);
    void LoadFromStream(QIODevice &AStream);
    void SaveToFile(const QString &FileName) const;
    void SaveToStream(QIODevice &Stream) const;
    QString PhpSerialize() const;
    bool PhpUnserialize(const QString &SerializeStr);
    void UnserializeArray(const QString &SerializeStr, int ALength, int &APos);
    QString SessionSerialize() const;
    bool SessionUnserialize(const QString &SerializeStr);

private:
    friend struct ::TArrayTextTraits;
    using TMember = std::pair<QString, std::unique_ptr<TValue>>;
    static TValue *ValueOf(const HashMaps::TPointerEntry &AEntry)
    {
        return static_cast<TValue *>(AEntry.Value);
    }
    // With AOrder, a sort of the same keys read before is reused.
    void AdoptMembers(std::vector<TMember> &AMembers, QorJsonText::TMemberOrder *AOrder = nullptr);
    // Appends items (an object becomes a list first; no items change nothing).
    void AdoptItems(std::vector<std::unique_ptr<TValue>> &AItems);

    HashMaps::TPointerMap FMap;
    std::vector<std::unique_ptr<TValue>> FList;
    bool FIsList = false;
};

} // namespace PhpArrays
