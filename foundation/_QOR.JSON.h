// The station's own JSON object model: typed values, and containers that are either objects
// (members kept in ascending key order, keys compared without regard to the case of a-z) or
// lists. Also its text forms: the lenient reader, the compact and pretty writers and a
// PHP-style serialisation.
#pragma once

#include "BREL.ADDONS.QOR.Types.h"
#include "QOR.h"
#include "_QOR.HashMaps.h"
#include "_QOR.JSON.Packed.h"
#include "_QOR.JSON.Slots.h"
#include "_QOR.JSON.Texts.h"
#include "rtl/DateUtils.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

class QIODevice;
namespace QorJsonText {
struct TMemberOrder;
}

// Errors of the model and of its text forms.
class EJSONError : public EQorError
{
public:
    using EQorError::EQorError;
};

enum TJSONValueType : uint8_t {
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
    vtObject,
    vtList
};

class TJSONObject;

// One typed value, 16 bytes. Containers (vtObject, vtList) are owned by the value; texts share
// the data of the QString they were given.
class TJSONValue
{
public:
    TJSONValue() = default;
    TJSONValue(const TJSONValue &) = delete;
    TJSONValue &operator=(const TJSONValue &) = delete;
    // Moving hands the cell over; the source becomes vtUnassigned.
    TJSONValue(TJSONValue &&AOther) noexcept
        : FData(AOther.FData)
        , FSize(AOther.FSize)
        , FType(AOther.FType)
        , FNullText(AOther.FNullText)
    {
        AOther.FType = vtUnassigned;
        AOther.FData.Int64 = 0;
    }
    TJSONValue &operator=(TJSONValue &&AOther) noexcept;
    ~TJSONValue() { Clear(); }

    // Releases the cell (and a container with all it holds); the kind becomes vtUnassigned.
    void Clear()
    {
        if (FType >= vtString)
            ReleaseCell();
        FType = vtUnassigned;
    }
    // Deep copy of any kind.
    void Assign(const TJSONValue &Src);

    TJSONValueType _Type() const { return FType; }
    bool IsSet() const { return FType != vtUnassigned; }

    // Conversions: every getter accepts every kind; malformed text reads as zero.
    QString AsString() const;
    // As AsString (floats in the general float form too); a naked text is written verbatim.
    QString AsNakedString() const;
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsTime() const;
    TDateTime AsDate() const;
    TDateTime AsDateTime() const;
    // The container when the kind matches, else null.
    TJSONObject *AsObject() const;
    TJSONObject *AsList() const;
    // Hands the object over when the kind is vtObject (the value becomes vtUnassigned); else
    // null and the value stays as it is.
    std::unique_ptr<TJSONObject> TakeObject();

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
    // The value adopts the container as its object (or list).
    void SetAsObject(std::unique_ptr<TJSONObject> Value);
    void SetAsList(std::unique_ptr<TJSONObject> Value);

    // The container when the kind matches; otherwise the value becomes a new empty one.
    TJSONObject &ToObject();
    TJSONObject &ToList();
    // A member of this value as an object (created when absent); a value that is no object
    // becomes an empty object first.
    TJSONValue &Values(const QString &AIndex);
    // An item of this value as a list; a value that is no list becomes an empty list first.
    TJSONValue &Items(int AIndex);
    TJSONValue &Add();

    // JSON text of a scalar ("null", numbers, quoted texts and dates); empty for containers.
    QString GetJsonString() const;
    QString PhpSerialize() const;
    // Reads one PHP-style value; True when reading moved.
    bool PhpUnserialize(const QString &SerializeStr);
    // Reads one PHP-style value at APos (0-based) and moves APos past it.
    void UnserializeValue(const QString &SerializeStr, int ALength, int &APos);

private:
    friend class TJSONObject;
    friend struct TJSONTextTraits;
    bool IsText() const { return FType == vtString || FType == vtNakedString; }
    bool IsContainer() const { return FType == vtObject || FType == vtList; }
    QStringView TextView() const { return QorJsonTexts::View(FData.Text, FSize); }
    QString Text() const { return QorJsonTexts::Text(FData.Text, FSize, FNullText); }
    void ReleaseCell();
    void SetText(TJSONValueType AKind, QString &&AText);
    void SetContainer(TJSONValueType AKind, TJSONObject *AContainer);

    union TData {
        int32_t Int;
        int64_t Int64;
        double Float;
        bool Bool;
        QArrayData *Text;
        TJSONObject *Container;
    };
    TData FData {.Int64 = 0};
    uint32_t FSize = 0; // of a text
    TJSONValueType FType = vtUnassigned;
    bool FNullText = true;
};
static_assert(sizeof(TJSONValue) == 16);

// A member of an object: its key with the spelling it was first given, and its value.
struct TJSONMember
{
    TJSONMember(TJSONKey &&AKey)
        : Key(std::move(AKey))
    { }
    TJSONMember(TJSONKey &&AKey, TJSONValue &&AValue)
        : Key(std::move(AKey))
        , Value(std::move(AValue))
    { }
    TJSONKey Key;
    TJSONValue Value;
};

// A JSON object (members by key) or list (items by position). Owns all its values; a value
// once added stays where it is (references to it stay valid) until the container is cleared.
// A list the reader fills with scalars only keeps their texts packed in one block until the
// first access that needs its values (Items, Add, Values of an item, the PHP-style form...):
// that access turns the block into ordinary values in one step, even through a const
// reference, so a packed list must not be read from two threads at once (no container may).
// ItemCount, the text forms, HasComplexList, ItemTexts, deep copies and Clear keep it packed.
class TJSONObject
{
public:
    explicit TJSONObject(bool AIsList = false);
    TJSONObject(const TJSONObject &) = delete;
    TJSONObject &operator=(const TJSONObject &) = delete;
    ~TJSONObject();

    // Empties the container and releases every value.
    void Clear();
    void ChangeToList();
    void ChangeToObject();
    // Becomes a deep copy of Src (a list or an object as Src is).
    void Assign(const TJSONObject &Src);

    bool IsList() const { return FIsList; }
    bool IsEmpty() const { return ItemCount() == 0; }
    int ItemCount() const;

    // False on a list; never adds a member.
    bool Exists(const QString &KeyName) const;
    // The member's value; an absent member is added unassigned. Raises EJSONError on a list.
    TJSONValue &Values(const QString &KeyName);
    // Members in key order (objects only; EJSONError on a list, EListError out of range).
    QString KeyByIndex(int Index) const;
    TJSONValue &ValueByIndex(int Index) const;
    // Items of a list (EJSONError on an object, EListError out of range).
    TJSONValue &Items(int Index) const;
    // Appends an unassigned item; an object becomes a list first (its members are released).
    TJSONValue &Add();
    // True when a list holds at least one object or list item.
    bool HasComplexList() const;
    // The texts of a list the reader packed, without turning them into values: AViews gets one
    // view per item, into the list or into AUnits, valid until either changes. False (nothing
    // given) for any other container.
    bool ItemTexts(std::u16string &AUnits, std::vector<QStringView> &AViews) const;

    // Lookups that never add a member.
    TJSONObject *TryGetObject(const QString &AName) const;
    TJSONObject *TryGetList(const QString &AName) const;
    bool ReadString(const QString &AName, QString &AValue) const;
    bool ReadInteger(const QString &AName, int32_t &AValue) const;

    // Text forms.
    // Empties the container and reads the JSON text S into it; EJSONError on bad text.
    void Parse(const QString &S);
    // The same for a UTF-8 text: the tree and the errors of Parse(QString::fromUtf8(S)), without
    // decoding the whole text first.
    void ParseUtf8(QByteArrayView S);
    // The compact text, or the pretty text (lines ending in CR LF) when APretty.
    QString GetJsonString(bool APretty = false) const;
    // The same text in UTF-8, written as bytes directly: GetJsonString(APretty).toUtf8().
    QByteArray GetJsonUtf8(bool APretty = false) const;
    // The first AMaxLength units of the compact text without building the whole text (for log
    // lines). With ATotalBytes, the whole text is walked to give its length in UTF-8 bytes;
    // without, writing stops once the head is full.
    QString GetJsonHead(qsizetype AMaxLength, qsizetype *ATotalBytes = nullptr) const;
    // A list of scalars on one line, items joined by ", " (by "," unless Pretty).
    QString GetSimpleListString(bool Pretty) const;
    void LoadFromFile(const QString &AFileName);
    void LoadFromStream(QIODevice &AStream);
    // Writes the pretty text as UTF-8.
    void SaveToFile(const QString &FileName) const;
    void SaveToStream(QIODevice &Stream) const;
    QString PhpSerialize() const;
    bool PhpUnserialize(const QString &SerializeStr);
    void UnserializeObject(const QString &SerializeStr, int ALength, int &APos);
    QString SessionSerialize() const;
    bool SessionUnserialize(const QString &SerializeStr);

private:
    friend class TJSONValue;
    friend struct TJSONTextTraits;
    using TMember = std::pair<QString, TJSONValue>;

    // Adds members (the later of two equal keys wins, the first spelling stays).
    // With AOrder, a sort of the same keys read before is reused.
    void AdoptMembers(std::vector<TMember> &AMembers, QorJsonText::TMemberOrder *AOrder = nullptr);
    // Appends items (an object becomes a list first; no items change nothing).
    void AdoptItems(std::vector<TJSONValue> &AItems);
    // Appends ACount texts laid end to end (see TPackedList::Make), packed while the list is
    // empty; an object becomes a list first, no texts change nothing.
    void AdoptTexts(const char16_t *AUnits, const uint32_t *AEnds, uint32_t ACount);
    // The packed texts of a list; null when it holds ordinary values (or is an object).
    const QorJsonPacked::TPackedList *Packed() const { return FIsList ? FExtra.Packed : nullptr; }
    // Turns packed texts into ordinary values.
    void Expand() const;

    // The item at a position below ItemCount() of a list (packed texts become values).
    TJSONValue &Item(int AIndex) const
    {
        if (Packed() != nullptr) [[unlikely]]
            Expand();
        return FSlots.At<TJSONValue>(uint32_t(AIndex));
    }
    // The member at a position in key order below ItemCount() of an object.
    TJSONMember &Member(int AIndex) const
    {
        const std::vector<uint32_t> *order = FExtra.Order;
        return FSlots.At<TJSONMember>(order ? (*order)[size_t(AIndex)] : uint32_t(AIndex));
    }
    // True with the member's position in key order, or False with the position at which AKey
    // would be inserted.
    bool Find(QStringView AKey, int &APosition) const;
    // A new member at a position in key order (found absent by Find).
    TJSONValue &Insert(int APosition, TJSONKey &&AKey, TJSONValue &&AValue);
    // Makes the order of the members explicit, so that a member can go before others.
    void OrderExplicitly();

    // Items of a list, or members of an object as they came (the flag after it takes the
    // room its end leaves, so that a container takes 24 bytes). Packed texts turn into items
    // on a const access too.
    [[no_unique_address]] mutable QorJsonSlots::TSlots FSlots;
    bool FIsList = false;
    // Owned by the container, the one FIsList names: of an object, the positions of the
    // members in key order (none while they came in key order); of a list, its packed texts
    // (none once it holds values).
    union TExtra {
        std::vector<uint32_t> *Order;
        QorJsonPacked::TPackedList *Packed;
    };
    mutable TExtra FExtra {nullptr};
};
static_assert(sizeof(TJSONObject) <= 24);

// A new object, or a deep copy of ASrc (a list when ASrc is one). The caller owns it.
std::unique_ptr<TJSONObject> JSONCreateObject(const TJSONObject *ASrc = nullptr);

// The variant type code of a value in the numbering the server side knows (2 16-bit integer,
// 3 integer, 4 single, 5 double, 7 date, 11 Boolean, 16..21 other integers, 256/258 texts).
int JSONVariantTypeCode(const QVariant &AValue);

// Sets the member AName of AJSON (or of its member ARoot when ARoot is not empty) from a
// variant: integers become vtInt64, floats vtFloat, texts vtString. Any other kind raises
// Exception "Unsupported value type of param <name>: <type code>".
void JSONSetField(
    TJSONObject &AJSON, const QString &ARoot, const QString &AName, const QVariant &AValue);
// The same for one name/value pair, and for each pair in order under the same root (pairs set
// before an unsupported one stay set).
void JSONSetField(TJSONObject &AJSON, const QString &ARoot, const TQorPair &AParam);
void JSONSetFields(TJSONObject &AJSON, const QString &ARoot, const TQorPairs &AParams);

// Escapes a text for a JSON string: \b \t \n \f \r \" \\, \uXXXX for other units below 32
// and from 256 up; "/" and 127..255 stay as they are.
QString JSONEscapeString(const QString &ASource);
// Reverses the escapes; an unknown escape keeps both units ("\/" stays "\/").
QString JSONUnescapeString(const QString &ASource);
