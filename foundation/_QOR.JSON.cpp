// The value model: kinds, conversions, containers and ownership. The text forms are in
// _QOR.JSON.Text.cpp.
#include "_QOR.JSON.h"

#include "Zel.Types.h"
#include "_QOR.JSON.Cells.h"
#include "rtl/Classes.h"

#include <algorithm>

using namespace QorJsonCells;

namespace {

const char *const ListNotObject = "TJSONObject is initialized as list not as object.";
const char *const ObjectNotList = "TJSONObject is initialized as object not as list.";

QString DateKindText(int AKind, TDateTime AValue)
{
    switch (AKind) {
    case vtTime:
        return TimeToStr(AValue);
    case vtDate:
        return DateToStr(AValue);
    default:
        return DateTimeToStr(AValue);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TJSONValue

TJSONValue::~TJSONValue() = default;

void TJSONValue::Clear()
{
    FData = std::monostate();
    FType = vtUnassigned;
}

void TJSONValue::Assign(const TJSONValue &Src)
{
    if (&Src == this)
        return;
    const TJSONValueType kind = Src.FType;
    TCell copy = CopyCell(Src.FData);
    FData = std::move(copy); // Src may be gone from here on
    FType = kind;
}

QString TJSONValue::AsString() const
{
    return CellAsString(FType, FData, DateKindText);
}

QString TJSONValue::AsNakedString() const
{
    return AsString();
}

int32_t TJSONValue::AsInteger() const
{
    return CellAsInteger(FType, FData);
}

int64_t TJSONValue::AsInt64() const
{
    return CellAsInt64(FType, FData);
}

double TJSONValue::AsFloat() const
{
    return CellAsFloat(FType, FData);
}

bool TJSONValue::AsBoolean() const
{
    return CellAsBoolean(FType, FData);
}

TDateTime TJSONValue::AsTime() const
{
    if (IsTextKind(FType))
        return StrToTime(std::get<QString>(FData));
    return AsDateTime();
}

TDateTime TJSONValue::AsDate() const
{
    if (IsTextKind(FType))
        return StrToDate(std::get<QString>(FData));
    return AsDateTime();
}

TDateTime TJSONValue::AsDateTime() const
{
    return CellAsDateTime(FType, FData, [](const QString &AText) { return StrToDateTime(AText); });
}

TJSONObject *TJSONValue::AsObject() const
{
    return FType == vtObject ? std::get<std::unique_ptr<TJSONObject>>(FData).get() : nullptr;
}

std::unique_ptr<TJSONObject> TJSONValue::TakeObject()
{
    if (FType != vtObject)
        return nullptr;
    std::unique_ptr<TJSONObject> result = std::move(std::get<std::unique_ptr<TJSONObject>>(FData));
    Clear();
    return result;
}

TJSONObject *TJSONValue::AsList() const
{
    return FType == vtList ? std::get<std::unique_ptr<TJSONObject>>(FData).get() : nullptr;
}

void TJSONValue::SetAsInteger(int32_t Value)
{
    SetCell(vtInteger, Value);
}

void TJSONValue::SetAsInt64(int64_t Value)
{
    SetCell(vtInt64, Value);
}

void TJSONValue::SetAsFloat(double Value)
{
    SetCell(vtFloat, Value);
}

void TJSONValue::SetAsBoolean(bool Value)
{
    SetCell(vtBoolean, Value);
}

void TJSONValue::SetAsString(const QString &Value)
{
    SetCell(vtString, Value);
}

void TJSONValue::SetAsString(QString &&Value)
{
    SetCell(vtString, std::move(Value));
}

void TJSONValue::SetAsNakedString(const QString &Value)
{
    SetCell(vtNakedString, Value);
}

void TJSONValue::SetAsTime(TDateTime AValue)
{
    SetCell(vtTime, AValue);
}

void TJSONValue::SetAsDate(TDateTime AValue)
{
    SetCell(vtDate, AValue);
}

void TJSONValue::SetAsDateTime(TDateTime AValue)
{
    SetCell(vtDateTime, AValue);
}

void TJSONValue::SetAsObject(std::unique_ptr<TJSONObject> Value)
{
    Clear();
    if (!Value)
        return;
    FData = std::move(Value);
    FType = vtObject;
}

void TJSONValue::SetAsList(std::unique_ptr<TJSONObject> Value)
{
    Clear();
    if (!Value)
        return;
    FData = std::move(Value);
    FType = vtList;
}

TJSONObject &TJSONValue::ToObject()
{
    if (FType != vtObject)
        SetAsObject(std::make_unique<TJSONObject>(false));
    return *std::get<std::unique_ptr<TJSONObject>>(FData);
}

TJSONObject &TJSONValue::ToList()
{
    if (FType != vtList)
        SetAsList(std::make_unique<TJSONObject>(true));
    return *std::get<std::unique_ptr<TJSONObject>>(FData);
}

TJSONValue &TJSONValue::Values(const QString &AIndex)
{
    return ToObject().Values(AIndex);
}

TJSONValue &TJSONValue::Items(int AIndex)
{
    return ToList().Items(AIndex);
}

TJSONValue &TJSONValue::Add()
{
    return ToList().Add();
}

// ---------------------------------------------------------------------------------------------
// TJSONObject

TJSONObject::TJSONObject(bool AIsList)
    : FIsList(AIsList)
{ }

TJSONObject::~TJSONObject()
{
    Clear();
}

void TJSONObject::Clear()
{
    for (const TPointerEntry &entry : FMap.List())
        delete ValueOf(entry);
    FMap.Clear();
    FList.clear();
}

void TJSONObject::ChangeToList()
{
    if (FIsList)
        return;
    Clear();
    FIsList = true;
}

void TJSONObject::ChangeToObject()
{
    if (!FIsList)
        return;
    Clear();
    FIsList = false;
}

void TJSONObject::Assign(const TJSONObject &Src)
{
    if (&Src == this)
        return;
    std::vector<std::unique_ptr<TJSONValue>> items;
    std::vector<TMember> members;
    CopyEntries(Src.FList, Src.FMap, Src.FIsList, items, members);
    const bool isList = Src.FIsList;
    Clear(); // Src may be gone from here on
    FIsList = isList;
    if (FIsList)
        FList = std::move(items);
    else
        AdoptMembers(members);
}

int TJSONObject::ItemCount() const
{
    return FIsList ? static_cast<int>(FList.size()) : FMap.Count();
}

bool TJSONObject::Exists(const QString &KeyName) const
{
    return !FIsList && FMap.Exists(KeyName);
}

TJSONValue &TJSONObject::Values(const QString &KeyName)
{
    if (FIsList)
        throw EJSONError(ListNotObject);
    int position = 0;
    if (FMap.Find(KeyName, position))
        return *ValueOf(FMap._ENTRY(position));
    auto value = std::make_unique<TJSONValue>();
    TJSONValue &result = *value;
    FMap.SetValue(KeyName, value.release());
    return result;
}

QString TJSONObject::KeyByIndex(int Index) const
{
    if (FIsList)
        throw EJSONError(ListNotObject);
    return FMap.KeyByIndex(Index);
}

TJSONValue &TJSONObject::ValueByIndex(int Index) const
{
    if (FIsList)
        throw EJSONError(ListNotObject);
    return *static_cast<TJSONValue *>(FMap.ValueByIndex(Index));
}

TJSONValue &TJSONObject::Items(int Index) const
{
    if (!FIsList)
        throw EJSONError(ObjectNotList);
    if (Index < 0 || Index >= static_cast<int>(FList.size()))
        RaiseListIndexError(Index);
    return *FList[static_cast<size_t>(Index)];
}

TJSONValue &TJSONObject::Add()
{
    ChangeToList();
    FList.push_back(std::make_unique<TJSONValue>());
    return *FList.back();
}

bool TJSONObject::HasComplexList() const
{
    return FIsList && std::any_of(FList.begin(), FList.end(), [](const auto &item) {
        return item->_Type() == vtObject || item->_Type() == vtList;
    });
}

TJSONObject *TJSONObject::TryGetObject(const QString &AName) const
{
    int position = 0;
    if (FIsList || !FMap.Find(AName, position))
        return nullptr;
    return ValueOf(FMap._ENTRY(position))->AsObject();
}

TJSONObject *TJSONObject::TryGetList(const QString &AName) const
{
    int position = 0;
    if (FIsList || !FMap.Find(AName, position))
        return nullptr;
    return ValueOf(FMap._ENTRY(position))->AsList();
}

bool TJSONObject::ReadString(const QString &AName, QString &AValue) const
{
    int position = 0;
    if (FIsList || !FMap.Find(AName, position))
        return false;
    AValue = ValueOf(FMap._ENTRY(position))->AsString();
    return true;
}

bool TJSONObject::ReadInteger(const QString &AName, int32_t &AValue) const
{
    int position = 0;
    if (FIsList || !FMap.Find(AName, position))
        return false;
    AValue = ValueOf(FMap._ENTRY(position))->AsInteger();
    return true;
}

void TJSONObject::AdoptItems(std::vector<std::unique_ptr<TJSONValue>> &AItems)
{
    if (AItems.empty())
        return;
    ChangeToList();
    QorJsonCells::AdoptItems(FList, AItems);
}

void TJSONObject::AdoptMembers(std::vector<TMember> &AMembers, QorJsonText::TMemberOrder *AOrder)
{
    if (FIsList)
        throw EJSONError(ListNotObject);
    QorJsonCells::AdoptMembers(FMap, AMembers, AOrder);
}

// ---------------------------------------------------------------------------------------------
// Unit functions

std::unique_ptr<TJSONObject> JSONCreateObject(const TJSONObject *ASrc)
{
    auto result = std::make_unique<TJSONObject>(false);
    if (ASrc != nullptr)
        result->Assign(*ASrc);
    return result;
}

int JSONVariantTypeCode(const QVariant &AValue)
{
    switch (AValue.typeId()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::Nullptr:
        return 1;
    case QMetaType::Short:
        return 2;
    case QMetaType::Int:
        return 3;
    case QMetaType::Float:
        return 4;
    case QMetaType::Double:
        return 5;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return 7;
    case QMetaType::Bool:
        return 11;
    case QMetaType::SChar:
    case QMetaType::Char:
        return 16;
    case QMetaType::UChar:
        return 17;
    case QMetaType::UShort:
        return 18;
    case QMetaType::UInt:
        return 19;
    case QMetaType::Long:
    case QMetaType::LongLong:
        return 20;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return 21;
    case QMetaType::QByteArray:
        return 256;
    case QMetaType::QString:
        return 258;
    default:
        return 257; // a kind the variant numbering has no code for
    }
}

void JSONSetField(
    TJSONObject &AJSON, const QString &ARoot, const QString &AName, const QVariant &AValue)
{
    const int code = JSONVariantTypeCode(AValue);
    enum { AsInt64, AsFloat, AsText } kind;
    switch (code) {
    case 2:
    case 3:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        kind = AsInt64;
        break;
    case 4:
    case 5:
    case 6:
        kind = AsFloat;
        break;
    case 256:
    case 258:
        kind = AsText;
        break;
    default:
        throw Exception(Format("Unsupported value type of param %s: %d", AName, code));
    }
    TJSONValue &target = ARoot.isEmpty() ? AJSON.Values(AName) : AJSON.Values(ARoot).Values(AName);
    switch (kind) {
    case AsInt64:
        target.SetAsInt64(
            code == 21 ? static_cast<int64_t>(AValue.toULongLong()) : AValue.toLongLong());
        break;
    case AsFloat:
        target.SetAsFloat(AValue.toDouble());
        break;
    case AsText:
        target.SetAsString(AValue.toString());
        break;
    }
}

void JSONSetField(TJSONObject &AJSON, const QString &ARoot, const TQorPair &AParam)
{
    JSONSetField(AJSON, ARoot, AParam.Name, AParam.Value);
}

void JSONSetFields(TJSONObject &AJSON, const QString &ARoot, const TQorPairs &AParams)
{
    for (const TQorPair &param : AParams)
        JSONSetField(AJSON, ARoot, param);
}
