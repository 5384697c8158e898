// The value model: kinds, conversions, containers and ownership. The text forms are in
// _QOR.JSON.Text.cpp.
#include "_QOR.JSON.h"

#include "Zel.Types.h"
#include "_QOR.JSON.Cells.h"
#include "_QOR.SortedSearch.h"
#include "rtl/Classes.h"

#include <algorithm>

using namespace QorJsonCells;

namespace {

const char *const ListNotObject = "TJSONObject is initialized as list not as object.";
const char *const ObjectNotList = "TJSONObject is initialized as object not as list.";

// Times, dates and date-times are all kept as one double, so the kind alone decides which part of
// it is written out.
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

TJSONValue &TJSONValue::operator=(TJSONValue &&AOther) noexcept
{
    if (&AOther == this)
        return *this;
    Clear();
    FData = AOther.FData;
    FSize = AOther.FSize;
    FType = AOther.FType;
    FNullText = AOther.FNullText;
    // The cell's bits now belong to this value. Marking the source unassigned keeps it from
    // releasing the same text or container a second time.
    AOther.FType = vtUnassigned;
    AOther.FData.Int64 = 0;
    return *this;
}

void TJSONValue::ReleaseCell()
{
    // Kind and data are copied out and the cell is marked unassigned before anything is freed, so
    // it never points at data that is on its way out. FSize is not reset and still serves the
    // release of a text.
    const TJSONValueType kind = FType;
    const TData data = FData;
    FType = vtUnassigned;
    FData.Int64 = 0;
    if (kind == vtString || kind == vtNakedString)
        QorJsonTexts::Release(data.Text, FSize);
    else if (kind == vtObject || kind == vtList)
        delete data.Container;
}

void TJSONValue::SetText(TJSONValueType AKind, QString &&AText)
{
    QArrayData *data = nullptr;
    uint32_t size = 0;
    bool isNull = true;
    // Hold runs before Clear: when it raises for an oversized text, the old value is still in
    // place.
    QorJsonTexts::Hold(std::move(AText), data, size, isNull);
    Clear();
    FData.Text = data;
    FSize = size;
    FNullText = isNull;
    FType = AKind;
}

// Takes ownership of AContainer, which must not be null, as ToObject and ToList use it unchecked.
// Both arguments are passed by value, so they survive Clear even if their source lived in the old
// content.
void TJSONValue::SetContainer(TJSONValueType AKind, TJSONObject *AContainer)
{
    Clear();
    FData.Container = AContainer;
    FType = AKind;
}

void TJSONValue::Assign(const TJSONValue &Src)
{
    if (&Src == this)
        return;
    if (Src.IsContainer()) {
        // A container is copied in depth. The copy is complete before this value is touched, so an
        // exception on the way frees the copy and leaves the old value.
        auto copy = std::make_unique<TJSONObject>(Src.FData.Container->IsList());
        copy->Assign(*Src.FData.Container);
        SetContainer(Src.FType, copy.release()); // Src may be gone from here on
        return;
    }
    if (Src.IsText()) {
        SetText(Src.FType, Src.Text());
        return;
    }
    Clear();
    FData = Src.FData;
    FType = Src.FType;
}

QString TJSONValue::AsString() const
{
    switch (FType) {
    case vtInteger:
        return IntToStr(FData.Int);
    case vtInt64:
        return IntToStr(FData.Int64);
    case vtString:
    case vtNakedString:
        return Text();
    case vtFloat:
        return FloatToStr(FData.Float);
    case vtBoolean:
        return FData.Bool ? QStringLiteral("true") : QStringLiteral("false");
    case vtTime:
    case vtDate:
    case vtDateTime:
        return DateKindText(FType, FData.Float);
    // Containers and the remaining kinds have no text here and give a null QString.
    default:
        return QString();
    }
}

QString TJSONValue::AsNakedString() const
{
    // A naked text is held just like an ordinary one and differs only in its kind, so reading
    // needs no separate path.
    return AsString();
}

int32_t TJSONValue::AsInteger() const
{
    switch (FType) {
    case vtInteger:
        return FData.Int;
    case vtInt64:
        return LowBits(FData.Int64);
    case vtString:
    case vtNakedString:
        return TextToInt32(Text());
    case vtFloat:
        return TruncToInt32(FData.Float);
    case vtBoolean:
        return FData.Bool ? 1 : 0;
    // Dates and times also end here and give 0, while AsInt64 turns dates and date-times into Unix
    // time.
    default:
        return 0;
    }
}

int64_t TJSONValue::AsInt64() const
{
    switch (FType) {
    case vtInteger:
        return FData.Int;
    case vtInt64:
        return FData.Int64;
    case vtString:
    case vtNakedString:
        return TextToInt64(Text());
    case vtFloat:
        return TruncToInt64(FData.Float);
    case vtBoolean:
        return FData.Bool ? 1 : 0;
    // A vtTime is left out, as it has no day to count from, and gives 0.
    case vtDate:
    case vtDateTime:
        return DateTimeToUnix(FData.Float);
    default:
        return 0;
    }
}

double TJSONValue::AsFloat() const
{
    switch (FType) {
    case vtInteger:
        return FData.Int;
    case vtInt64:
        // A double holds whole numbers exactly up to 2^53 only: 9007199254740993 comes out as
        // 9007199254740992.
        return static_cast<double>(FData.Int64);
    case vtString:
    case vtNakedString:
        return TextToFloat(Text());
    case vtFloat:
    case vtTime:
    case vtDate:
    case vtDateTime:
        return FData.Float;
    case vtBoolean:
        return FData.Bool ? 1 : 0;
    default:
        return 0;
    }
}

bool TJSONValue::AsBoolean() const
{
    switch (FType) {
    case vtInteger:
        return FData.Int != 0;
    case vtInt64:
        return FData.Int64 != 0;
    case vtString:
    case vtNakedString:
        // Only the length counts, not what the text says: "0" and "false" both give true, an empty
        // text gives false.
        return FSize != 0;
    case vtFloat:
        return FData.Float != 0;
    case vtBoolean:
        return FData.Bool;
    case vtTime:
    case vtDate:
    case vtDateTime:
        // The stored day number must be above zero, so a vtTime of midnight (0.0) gives false.
        return FData.Float > 0;
    // A container counts as true even when it has no items.
    case vtObject:
    case vtList:
        return true;
    default:
        return false;
    }
}

TDateTime TJSONValue::AsTime() const
{
    // Only texts are parsed as a time. Other kinds go through AsDateTime unchanged, so a
    // vtDateTime keeps its day part here.
    if (IsText())
        return StrToTime(Text());
    return AsDateTime();
}

TDateTime TJSONValue::AsDate() const
{
    if (IsText())
        return StrToDate(Text());
    return AsDateTime();
}

TDateTime TJSONValue::AsDateTime() const
{
    switch (FType) {
    // Only the 64-bit kind is read as Unix time; a vtInteger falls to the default and gives 0.
    case vtInt64:
        return UnixToDateTime(FData.Int64);
    case vtString:
    case vtNakedString:
        return StrToDateTime(Text());
    case vtFloat:
    case vtTime:
    case vtDate:
    case vtDateTime:
        return FData.Float;
    default:
        return 0;
    }
}

// Lends the container: it stays owned by this value and goes with it at the next Clear or setter,
// so the caller must not delete it.
TJSONObject *TJSONValue::AsObject() const
{
    return FType == vtObject ? FData.Container : nullptr;
}

// Hands the object over to the caller and leaves this value unassigned. For any other kind, a list
// included, the result is null and the value stays as it was.
std::unique_ptr<TJSONObject> TJSONValue::TakeObject()
{
    if (FType != vtObject)
        return nullptr;
    std::unique_ptr<TJSONObject> result(FData.Container);
    FType = vtUnassigned;
    FData.Int64 = 0;
    return result;
}

TJSONObject *TJSONValue::AsList() const
{
    return FType == vtList ? FData.Container : nullptr;
}

void TJSONValue::SetAsInteger(int32_t Value)
{
    // Clear has to come first, while FData and FType still describe the old content it releases.
    // The other setters of plain values keep the same order.
    Clear();
    FData.Int = Value;
    FType = vtInteger;
}

void TJSONValue::SetAsInt64(int64_t Value)
{
    Clear();
    FData.Int64 = Value;
    FType = vtInt64;
}

void TJSONValue::SetAsFloat(double Value)
{
    Clear();
    FData.Float = Value;
    FType = vtFloat;
}

void TJSONValue::SetAsBoolean(bool Value)
{
    Clear();
    FData.Bool = Value;
    FType = vtBoolean;
}

void TJSONValue::SetAsString(const QString &Value)
{
    // Copying the QString only adds a reference, which Hold then takes over, so the caller's text
    // stays intact.
    SetText(vtString, QString(Value));
}

void TJSONValue::SetAsString(QString &&Value)
{
    SetText(vtString, std::move(Value));
}

void TJSONValue::SetAsNakedString(const QString &Value)
{
    SetText(vtNakedString, QString(Value));
}

void TJSONValue::SetAsTime(TDateTime AValue)
{
    // SetAsFloat releases the old content and stores the double. Changing the kind afterwards is
    // enough, as neither kind owns anything.
    SetAsFloat(AValue);
    FType = vtTime;
}

void TJSONValue::SetAsDate(TDateTime AValue)
{
    SetAsFloat(AValue);
    FType = vtDate;
}

void TJSONValue::SetAsDateTime(TDateTime AValue)
{
    SetAsFloat(AValue);
    FType = vtDateTime;
}

void TJSONValue::SetAsObject(std::unique_ptr<TJSONObject> Value)
{
    // A null pointer clears the value, so no vtObject is left with a null container for ToObject
    // to dereference.
    if (!Value) {
        Clear();
        return;
    }
    SetContainer(vtObject, Value.release());
}

void TJSONValue::SetAsList(std::unique_ptr<TJSONObject> Value)
{
    if (!Value) {
        Clear();
        return;
    }
    SetContainer(vtList, Value.release());
}

// Makes this value an object if it is not one yet. Whatever it held before, a list or a text as
// well, is discarded; an existing object is returned with its members.
TJSONObject &TJSONValue::ToObject()
{
    if (FType != vtObject)
        SetAsObject(std::make_unique<TJSONObject>(false));
    return *FData.Container;
}

TJSONObject &TJSONValue::ToList()
{
    if (FType != vtList)
        SetAsList(std::make_unique<TJSONObject>(true));
    return *FData.Container;
}

TJSONValue &TJSONValue::Values(const QString &AIndex)
{
    // Can change the value twice: a value that is no object becomes an empty one, and a missing
    // key is then added to it as an unassigned member.
    return ToObject().Values(AIndex);
}

TJSONValue &TJSONValue::Items(int AIndex)
{
    // A value that is no list becomes an empty one first, and then every index is out of range and
    // ends in the index error.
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

// FIsList decides how the storage is read: a list has TJSONValue slots and perhaps FExtra.Packed,
// an object has TJSONMember slots and perhaps FExtra.Order. The flag must therefore still match
// the content when this runs. The exchange leaves a null pointer behind, so the container can be
// filled again.
void TJSONObject::Clear()
{
    if (FIsList) {
        FSlots.Clear<TJSONValue>();
        QorJsonPacked::TPackedList::Free(std::exchange(FExtra.Packed, nullptr));
    } else {
        FSlots.Clear<TJSONMember>();
        delete std::exchange(FExtra.Order, nullptr);
    }
}

// Turns the packed texts into ordinary values, one slot for each text in the same order. It may be
// called only while FExtra.Packed is set. It is const because the list's content stays the same
// and only its storage changes.
void TJSONObject::Expand() const
{
    QorJsonPacked::TPackedList *packed = FExtra.Packed;
    // Built aside, so that a failed allocation leaves the packed texts as they were.
    QorJsonSlots::TSlots values;
    try {
        values.Reserve<TJSONValue>(packed->Count());
        packed->ForEach([&values](uint32_t, const QorJsonPacked::TUnits &AText) {
            values.Append<TJSONValue>().SetAsString(AText.ToString());
        });
    } catch (...) {
        // TSlots learns the element type from each call, so the values built so far are destroyed
        // here by hand.
        values.Clear<TJSONValue>();
        throw;
    }
    FSlots.Swap(values); // the packed list had no values
    FExtra.Packed = nullptr;
    QorJsonPacked::TPackedList::Free(packed);
}

void TJSONObject::ChangeToList()
{
    if (FIsList)
        return;
    // Clear goes by FIsList, so it must run before the flag changes; otherwise members would be
    // destroyed as plain values. ChangeToObject keeps the same order.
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
    // Copied aside first: the source may be a part of this container.
    TJSONObject copy(Src.FIsList);
    const int count = Src.ItemCount();
    // A packed list is copied in its packed form, without making values of its texts.
    if (const QorJsonPacked::TPackedList *packed = Src.Packed()) {
        copy.FExtra.Packed = QorJsonPacked::TPackedList::Copy(*packed);
    } else if (Src.FIsList) {
        copy.FSlots.Reserve<TJSONValue>(uint32_t(count));
        for (int i = 0; i < count; ++i)
            copy.FSlots.Append<TJSONValue>().Assign(Src.Item(i));
    } else {
        // In key order, so that the copy needs no order of its own.
        copy.FSlots.Reserve<TJSONMember>(uint32_t(count));
        // Member(i) follows the key order, not the slots. If b sits in slot 0 and a in slot 1, the
        // copy gets a in slot 0 and b in slot 1.
        for (int i = 0; i < count; ++i) {
            const TJSONMember &member = Src.Member(i);
            copy.FSlots.Append<TJSONMember>(TJSONKey(member.Key)).Value.Assign(member.Value);
        }
    }
    Clear(); // Src may be gone from here on
    // The flag, the slots and FExtra move together, as each is read by the others. This container
    // was just cleared, so the local copy is left with empty slots and a null pointer to destroy.
    FIsList = copy.FIsList;
    FSlots.Swap(copy.FSlots);
    std::swap(FExtra, copy.FExtra);
}

int TJSONObject::ItemCount() const
{
    // A list is either packed or has its items in slots, never both, so one of the two counts is
    // the whole number.
    if (const QorJsonPacked::TPackedList *packed = Packed())
        return static_cast<int>(packed->Count());
    return static_cast<int>(FSlots.Count());
}

// Looks a key up without regard to case. On a hit APosition is the member's place in key order, on
// a miss the place where Insert has to put the key. Call it for objects only, as it reads the
// slots as members.
bool TJSONObject::Find(QStringView AKey, int &APosition) const
{
    const int count = ItemCount();
    // Keys often come in ascending order: a key after the last one needs no search.
    if (count > 0 && CompareTextsIgnoreCase(Member(count - 1).Key.View(), AKey) < 0) {
        // With the keys a and c, looking for d stops here with position 2, the place for
        // appending; b goes on to the search.
        APosition = count;
        return false;
    }
    return FindSorted(
        count, [&](int AIndex) { return CompareTextsIgnoreCase(Member(AIndex).Key.View(), AKey); },
        APosition);
}

void TJSONObject::OrderExplicitly()
{
    // No order means that the slots themselves stand in key order. Once it exists, entry p names
    // the slot of the member at key position p, and it starts out as 0, 1, 2 and so on.
    if (FExtra.Order)
        return;
    auto order = std::make_unique<std::vector<uint32_t>>(FSlots.Count());
    for (uint32_t i = 0; i < FSlots.Count(); ++i)
        (*order)[i] = i;
    FExtra.Order = order.release();
}

// Puts the new member in the last slot wherever its key belongs, and only the order list records
// its place. With a and c in slots 0 and 1, b at position 1 goes to slot 2 and the order becomes
// 0, 2, 1. APosition must come from a Find that missed, with no change in between.
TJSONValue &TJSONObject::Insert(int APosition, TJSONKey &&AKey, TJSONValue &&AValue)
{
    const uint32_t index = FSlots.Count();
    if (APosition < ItemCount())
        OrderExplicitly();
    std::vector<uint32_t> *order = FExtra.Order;
    // Room is made before the member is appended, so the insert below needs no allocation that
    // could fail and leave a member without an entry in the order.
    if (order)
        order->reserve(index + 1);
    TJSONMember &member = FSlots.Append<TJSONMember>(std::move(AKey), std::move(AValue));
    if (order)
        order->insert(order->begin() + APosition, index);
    return member.Value;
}

bool TJSONObject::Exists(const QString &KeyName) const
{
    int position = 0;
    // The kind is tested first, as Find would read a list's slots as members.
    return !FIsList && Find(KeyName, position);
}

TJSONValue &TJSONObject::Values(const QString &KeyName)
{
    if (FIsList)
        throw EJSONError(ListNotObject);
    int position = 0;
    if (Find(KeyName, position))
        return Member(position).Value;
    // Asking for a missing key adds it with an unassigned value, so a mere read can grow the
    // object. Exists, the TryGet and the Read methods add nothing.
    return Insert(position, TJSONKey(KeyName), TJSONValue());
}

// Index counts in key order, not in the order in which the members were added, so adding a key can
// shift the indexes of others.
QString TJSONObject::KeyByIndex(int Index) const
{
    if (FIsList)
        throw EJSONError(ListNotObject);
    if (Index < 0 || Index >= ItemCount())
        RaiseListIndexError(Index);
    return Member(Index).Key.Text();
}

TJSONValue &TJSONObject::ValueByIndex(int Index) const
{
    if (FIsList)
        throw EJSONError(ListNotObject);
    if (Index < 0 || Index >= ItemCount())
        RaiseListIndexError(Index);
    return Member(Index).Value;
}

TJSONValue &TJSONObject::Items(int Index) const
{
    if (!FIsList)
        throw EJSONError(ObjectNotList);
    if (Index < 0 || Index >= ItemCount())
        RaiseListIndexError(Index);
    return Item(Index);
}

TJSONValue &TJSONObject::Add()
{
    // An object loses its members here, as ChangeToList clears it before it becomes a list.
    ChangeToList();
    // The packed texts must become slots before the new item, or the list would have items in both
    // places.
    if (Packed() != nullptr)
        Expand();
    return FSlots.Append<TJSONValue>();
}

// Tells whether a direct item is an object or a list. Packed items are texts, so a packed list
// needs no look at them.
bool TJSONObject::HasComplexList() const
{
    if (!FIsList || Packed() != nullptr)
        return false;
    bool complex = false;
    FSlots.ForEach<TJSONValue>(
        [&complex](const TJSONValue &AItem) { complex = complex || AItem.IsContainer(); });
    return complex;
}

TJSONObject *TJSONObject::TryGetObject(const QString &AName) const
{
    int position = 0;
    // Null stands for three cases: this is a list, the key is missing, or the member is not an
    // object. The pointer is lent and stays owned by the member.
    if (FIsList || !Find(AName, position))
        return nullptr;
    return Member(position).Value.AsObject();
}

TJSONObject *TJSONObject::TryGetList(const QString &AName) const
{
    int position = 0;
    if (FIsList || !Find(AName, position))
        return nullptr;
    return Member(position).Value.AsList();
}

bool TJSONObject::ReadString(const QString &AName, QString &AValue) const
{
    int position = 0;
    // On a miss AValue keeps what the caller put there, so it can carry a default. A member that
    // is found is converted whatever its kind, so an object gives a null text and true.
    if (FIsList || !Find(AName, position))
        return false;
    AValue = Member(position).Value.AsString();
    return true;
}

bool TJSONObject::ReadInteger(const QString &AName, int32_t &AValue) const
{
    int position = 0;
    if (FIsList || !Find(AName, position))
        return false;
    // The result is true even if the member has no number to give; AsInteger then supplies 0.
    AValue = Member(position).Value.AsInteger();
    return true;
}

bool TJSONObject::ItemTexts(std::u16string &AUnits, std::vector<QStringView> &AViews) const
{
    const QorJsonPacked::TPackedList *packed = Packed();
    // False says only that the items are not packed; a list of ordinary values that are all texts
    // gets it too. Both outputs are untouched then.
    if (packed == nullptr)
        return false;
    packed->Views(AUnits, AViews);
    return true;
}

void TJSONObject::AdoptItems(std::vector<TJSONValue> &AItems)
{
    // With nothing to adopt the container keeps its kind and content, so an object does not become
    // a list.
    if (AItems.empty())
        return;
    ChangeToList();
    if (Packed() != nullptr)
        Expand();
    FSlots.AppendMoved<TJSONValue>(AItems.data(), uint32_t(AItems.size()));
    AItems.clear();
}

void TJSONObject::AdoptTexts(const char16_t *AUnits, const uint32_t *AEnds, uint32_t ACount)
{
    // Returning here means no packed list without texts is made, so an item count of 0 below
    // leaves no packed list to be overwritten.
    if (ACount == 0)
        return;
    ChangeToList();
    if (ItemCount() == 0) {
        FExtra.Packed = QorJsonPacked::TPackedList::Make(AUnits, AEnds, ACount);
        return;
    }
    // Into a list that holds items already: as ordinary values.
    if (Packed() != nullptr)
        Expand();
    FSlots.Reserve<TJSONValue>(ACount);
    // AEnds holds running end offsets, not lengths. For the units abcde and the ends 2, 2, 5 the
    // texts are ab, an empty one and cde.
    uint32_t start = 0;
    for (uint32_t i = 0; i < ACount; ++i) {
        const QorJsonPacked::TUnits text {AUnits + start, AEnds[i] - start, true};
        FSlots.Append<TJSONValue>().SetAsString(text.ToString());
        start = AEnds[i];
    }
}

void TJSONObject::AdoptMembers(std::vector<TMember> &AMembers, QorJsonText::TMemberOrder *AOrder)
{
    // Unlike AdoptItems, this does not convert the container: a list raises, even if there are no
    // members to take.
    if (FIsList)
        throw EJSONError(ListNotObject);
    if (AMembers.empty())
        return;
    if (FSlots.Count() != 0) {
        // Into an object that has members already: one by one.
        for (TMember &member : AMembers) {
            // A key that is already there gets the new value but keeps its old spelling: adopting
            // id into an object with ID leaves ID. Of equal keys in AMembers the last value wins.
            int position = 0;
            if (Find(member.first, position))
                Member(position).Value = std::move(member.second);
            else
                Insert(position, TJSONKey(std::move(member.first)), std::move(member.second));
        }
        AMembers.clear();
        return;
    }
    // Into an empty object: stored in key order, so that it needs no order of its own.
    std::vector<uint32_t> ownOrder;
    bool unique = true;
    // ownOrder is declared outside the call because the returned reference may refer to it and is
    // used until the loop is done.
    const std::vector<uint32_t> &order = SortMembers(AMembers, AOrder, ownOrder, unique);
    FSlots.Reserve<TJSONMember>(uint32_t(AMembers.size()));
    ForEachSortedMember(AMembers, order, unique, [this](QString &&AKey, TJSONValue &&AValue) {
        // Appending straight to the slots bypasses Insert, so the keys must arrive in ascending
        // order; Find relies on that while FExtra.Order is null.
        FSlots.Append<TJSONMember>(TJSONKey(std::move(AKey)), std::move(AValue));
    });
    AMembers.clear();
}

// ---------------------------------------------------------------------------------------------
// Unit functions

std::unique_ptr<TJSONObject> JSONCreateObject(const TJSONObject *ASrc)
{
    auto result = std::make_unique<TJSONObject>(false);
    // Assign takes over the kind of the source as well, so copying a list gives a list. Without a
    // source the result is an empty object.
    if (ASrc != nullptr)
        result->Assign(*ASrc);
    return result;
}

// Maps the Qt type to a numeric code, which JSONSetField uses to choose the stored form and
// reports when it refuses a value.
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
    // Both types share a code, so the width of long on the platform makes no difference.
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
    // The type is checked before the target is looked up. Values adds missing members, so a
    // refused value would otherwise leave an empty one behind.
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
    // Invalid, null, date, time and Boolean values end here, as do types without a code of their
    // own.
    default:
        throw Exception(Format("Unsupported value type of param %s: %d", AName, code));
    }
    // With a root the field goes into that member, which is added if missing and made an object if
    // it is something else, losing its old value. If AJSON is a list, Values raises.
    TJSONValue &target = ARoot.isEmpty() ? AJSON.Values(AName) : AJSON.Values(ARoot).Values(AName);
    switch (kind) {
    case AsInt64:
        // Unsigned 64-bit values keep their bits: 18446744073709551615 is stored as -1.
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
    // The fields are set one after another. When one raises, those before it stay set; when names
    // repeat, in any case of letters, the last one wins.
    for (const TQorPair &param : AParams)
        JSONSetField(AJSON, ARoot, param);
}
