// The value model: kinds, conversions, containers and ownership. The text forms are in
// _QOR.JSON.Text.cpp.
#include "_QOR.JSON.h"

#include "Zel.Types.h"
#include "rtl/Classes.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr TDateTime UnixDateDelta = 25569.0; // 1970-01-01 as a date-time number
constexpr double SecsPerDay = 86400.0;

const char *const ListNotObject = "TJSONObject is initialized as list not as object.";
const char *const ObjectNotList = "TJSONObject is initialized as object not as list.";

// Truncates toward zero; NaN gives 0 and values beyond the 64-bit range saturate.
int64_t TruncToInt64(double AValue)
{
    if (std::isnan(AValue))
        return 0;
    if (AValue >= 9223372036854775807.0)
        return INT64_MAX;
    if (AValue <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(AValue);
}

int32_t LowBits(int64_t AValue)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(AValue)));
}

int64_t DateTimeToUnix(TDateTime AValue)
{
    return TruncToInt64(std::round((AValue - UnixDateDelta) * SecsPerDay));
}

TDateTime UnixToDateTime(int64_t AValue)
{
    return UnixDateDelta + static_cast<double>(AValue) / SecsPerDay;
}

// Integer text: optional sign and decimal digits (or hexadecimal after "$"); 0 otherwise.
int64_t TextToInt64(const QString &AText)
{
    int64_t value = 0;
    return TryStrToInt64(AText, value) ? value : 0;
}

int32_t TextToInt32(const QString &AText)
{
    const int64_t value = TextToInt64(AText);
    return (value < INT32_MIN || value > INT32_MAX) ? 0 : static_cast<int32_t>(value);
}

double TextToFloat(const QString &AText)
{
    double value = 0;
    return TryStrToFloat(AText, value) ? value : 0.0;
}

QString DateKindText(TJSONValueType AType, TDateTime AValue)
{
    switch (AType) {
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
    switch (Src.FType) {
    case vtUnassigned:
        Clear();
        break;
    case vtInteger:
        SetAsInteger(std::get<int32_t>(Src.FData));
        break;
    case vtInt64:
        SetAsInt64(std::get<int64_t>(Src.FData));
        break;
    case vtString:
        SetAsString(std::get<QString>(Src.FData));
        break;
    case vtNakedString:
        SetAsNakedString(std::get<QString>(Src.FData));
        break;
    case vtFloat:
        SetAsFloat(std::get<double>(Src.FData));
        break;
    case vtBoolean:
        SetAsBoolean(std::get<bool>(Src.FData));
        break;
    case vtTime:
    case vtDate:
    case vtDateTime:
        SetDateKind(Src.FType, std::get<double>(Src.FData));
        break;
    case vtObject:
    case vtList: {
        auto copy = std::make_unique<TJSONObject>(Src.FType == vtList);
        copy->Assign(*std::get<std::unique_ptr<TJSONObject>>(Src.FData));
        FData = std::move(copy);
        FType = Src.FType;
        break;
    }
    }
}

QString TJSONValue::AsString() const
{
    switch (FType) {
    case vtInteger:
        return IntToStr(std::get<int32_t>(FData));
    case vtInt64:
        return IntToStr(std::get<int64_t>(FData));
    case vtString:
    case vtNakedString:
        return std::get<QString>(FData);
    case vtFloat:
        return FloatToStr(std::get<double>(FData));
    case vtBoolean:
        return std::get<bool>(FData) ? QStringLiteral("true") : QStringLiteral("false");
    case vtTime:
    case vtDate:
    case vtDateTime:
        return DateKindText(FType, std::get<double>(FData));
    default:
        return QString();
    }
}

QString TJSONValue::AsNakedString() const
{
    return AsString();
}

int32_t TJSONValue::AsInteger() const
{
    switch (FType) {
    case vtInteger:
        return std::get<int32_t>(FData);
    case vtInt64:
        return LowBits(std::get<int64_t>(FData));
    case vtString:
    case vtNakedString:
        return TextToInt32(std::get<QString>(FData));
    case vtFloat:
        return LowBits(TruncToInt64(std::get<double>(FData)));
    case vtBoolean:
        return std::get<bool>(FData) ? 1 : 0;
    default:
        return 0;
    }
}

int64_t TJSONValue::AsInt64() const
{
    switch (FType) {
    case vtInteger:
        return std::get<int32_t>(FData);
    case vtInt64:
        return std::get<int64_t>(FData);
    case vtString:
    case vtNakedString:
        return TextToInt64(std::get<QString>(FData));
    case vtFloat:
        return TruncToInt64(std::get<double>(FData));
    case vtBoolean:
        return std::get<bool>(FData) ? 1 : 0;
    case vtDate:
    case vtDateTime:
        return DateTimeToUnix(std::get<double>(FData));
    default:
        return 0;
    }
}

double TJSONValue::AsFloat() const
{
    switch (FType) {
    case vtInteger:
        return std::get<int32_t>(FData);
    case vtInt64:
        return static_cast<double>(std::get<int64_t>(FData));
    case vtString:
    case vtNakedString:
        return TextToFloat(std::get<QString>(FData));
    case vtFloat:
    case vtTime:
    case vtDate:
    case vtDateTime:
        return std::get<double>(FData);
    case vtBoolean:
        return std::get<bool>(FData) ? 1 : 0;
    default:
        return 0;
    }
}

bool TJSONValue::AsBoolean() const
{
    switch (FType) {
    case vtInteger:
        return std::get<int32_t>(FData) != 0;
    case vtInt64:
        return std::get<int64_t>(FData) != 0;
    case vtString:
    case vtNakedString:
        return !std::get<QString>(FData).isEmpty();
    case vtFloat:
        return std::get<double>(FData) != 0;
    case vtBoolean:
        return std::get<bool>(FData);
    case vtTime:
    case vtDate:
    case vtDateTime:
        return std::get<double>(FData) > 0;
    case vtObject:
    case vtList:
        return true;
    default:
        return false;
    }
}

TDateTime TJSONValue::AsTime() const
{
    if (FType == vtString || FType == vtNakedString)
        return StrToTime(std::get<QString>(FData));
    return AsDateTime();
}

TDateTime TJSONValue::AsDate() const
{
    if (FType == vtString || FType == vtNakedString)
        return StrToDate(std::get<QString>(FData));
    return AsDateTime();
}

TDateTime TJSONValue::AsDateTime() const
{
    switch (FType) {
    case vtInt64:
        return UnixToDateTime(std::get<int64_t>(FData));
    case vtString:
    case vtNakedString:
        return StrToDateTime(std::get<QString>(FData));
    case vtFloat:
    case vtTime:
    case vtDate:
    case vtDateTime:
        return std::get<double>(FData);
    default:
        return 0;
    }
}

TJSONObject *TJSONValue::AsObject() const
{
    return FType == vtObject ? std::get<std::unique_ptr<TJSONObject>>(FData).get() : nullptr;
}

TJSONObject *TJSONValue::AsList() const
{
    return FType == vtList ? std::get<std::unique_ptr<TJSONObject>>(FData).get() : nullptr;
}

void TJSONValue::SetAsInteger(int32_t Value)
{
    FData = Value;
    FType = vtInteger;
}

void TJSONValue::SetAsInt64(int64_t Value)
{
    FData = Value;
    FType = vtInt64;
}

void TJSONValue::SetAsFloat(double Value)
{
    FData = Value;
    FType = vtFloat;
}

void TJSONValue::SetAsBoolean(bool Value)
{
    FData = Value;
    FType = vtBoolean;
}

void TJSONValue::SetAsString(const QString &Value)
{
    FData = Value;
    FType = vtString;
}

void TJSONValue::SetAsNakedString(const QString &Value)
{
    FData = Value;
    FType = vtNakedString;
}

void TJSONValue::SetDateKind(TJSONValueType AKind, TDateTime AValue)
{
    FData = AValue;
    FType = AKind;
}

void TJSONValue::SetAsTime(TDateTime AValue)
{
    SetDateKind(vtTime, AValue);
}

void TJSONValue::SetAsDate(TDateTime AValue)
{
    SetDateKind(vtDate, AValue);
}

void TJSONValue::SetAsDateTime(TDateTime AValue)
{
    SetDateKind(vtDateTime, AValue);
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
    // The copy is built aside first, so that Src may even be a part of this container.
    std::vector<std::unique_ptr<TJSONValue>> items;
    std::vector<TMember> members;
    if (Src.FIsList) {
        items.reserve(Src.FList.size());
        for (const auto &item : Src.FList) {
            items.push_back(std::make_unique<TJSONValue>());
            items.back()->Assign(*item);
        }
    } else {
        members.reserve(static_cast<size_t>(Src.FMap.Count()));
        for (const TPointerEntry &entry : Src.FMap.List()) {
            members.emplace_back(entry.Key, std::make_unique<TJSONValue>());
            members.back().second->Assign(*ValueOf(entry));
        }
    }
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

void TJSONObject::AdoptMember(QString AKey, std::unique_ptr<TJSONValue> AValue)
{
    int position = 0;
    if (!FMap.Count() || CompareKeysIgnoreCase(FMap._ENTRY(FMap.Count() - 1).Key, AKey) < 0) {
        FMap.SetValue(AKey, AValue.release());
    } else if (FMap.Find(AKey, position)) {
        TPointerEntry &entry = FMap._ENTRY(position);
        delete ValueOf(entry);
        entry.Value = AValue.release();
    } else {
        FMap.SetValue(AKey, AValue.release());
    }
}

void TJSONObject::AdoptMembers(std::vector<TMember> &AMembers)
{
    if (FIsList)
        throw EJSONError(ListNotObject);
    // One sort per object keeps parsing large objects fast whatever order their keys come in;
    // the stable sort keeps equal keys in the order they were read.
    // One pass finds out whether the keys came in ascending order without repeats (the usual
    // case); otherwise one stable sort per object keeps parsing large objects fast whatever
    // order their keys come in, and equal keys stay in the order they were read.
    const auto less = [](const TMember &A, const TMember &B) {
        return CompareKeysIgnoreCase(A.first, B.first) < 0;
    };
    bool ordered = true;
    bool unique = true;
    for (size_t i = 1; i < AMembers.size() && ordered; ++i) {
        const int c = CompareKeysIgnoreCase(AMembers[i - 1].first, AMembers[i].first);
        ordered = c <= 0;
        unique = unique && c != 0;
    }
    if (!ordered)
        std::stable_sort(AMembers.begin(), AMembers.end(), less);
    FMap.Reserve(FMap.Count() + static_cast<int>(AMembers.size()));
    if (ordered && unique && FMap.Count() == 0) {
        for (TMember &member : AMembers)
            FMap.SetValue(member.first, member.second.release());
        AMembers.clear();
        return;
    }
    for (size_t i = 0; i < AMembers.size(); ++i) {
        size_t last = i;
        while (last + 1 < AMembers.size()
            && CompareKeysIgnoreCase(AMembers[i].first, AMembers[last + 1].first) == 0)
            ++last;
        AdoptMember(std::move(AMembers[i].first), std::move(AMembers[last].second));
        i = last;
    }
    AMembers.clear();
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
