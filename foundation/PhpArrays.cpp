/*
 * Holds structured data as a tree and converts it to and from JSON, PHP and session text. A TValue
 * is a tagged cell whose FType must agree with what FData holds; a container cell owns a TArray,
 * which is either a list in FList or a keyed map in FMap, as FIsList tells. Values, Items and Add
 * on a TValue first turn it into the container they need, discarding other content. The text forms
 * run through shared templates that reach both classes through TArrayTextTraits, where this
 * model's own parsing rules sit.
 */
#include "PhpArrays.h"

#include "WebUtils.h"
#include "_QOR.JSON.Cells.h"
#include "_QOR.JSON.Php.h"
#include "_QOR.JSON.Reader.h"
#include "_QOR.JSON.Text.h"
#include "files/AtomicFile.h"
#include "rtl/Classes.h"

#include <QFile>
#include <QIODevice>
#include <QStringList>

#include <algorithm>

namespace PhpArrays {

namespace {

const char *const ListNotArray = "TArray is initialized as list not as array.";
const char *const ArrayNotList = "TArray is initialized as array not as list.";

QString DateKindText(int AKind, TDateTime AValue)
{
    // Passed to CellAsString as the formatter for date kinds; whatever is neither vtTime nor
    // vtDate is written with both date and time.
    switch (AKind) {
    case vtTime:
        return WebUtils::TimeToCommonFormat(AValue);
    case vtDate:
        return WebUtils::DateToCommonFormat(AValue);
    default:
        return WebUtils::DateTimeToCommonFormat(AValue);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TValue

TValue::~TValue() = default;

void TValue::Clear()
{
    // Data and kind change together, since the accessors choose the variant member by FType alone.
    FData = std::monostate();
    FType = vtUnassigned;
}

void TValue::Assign(const TValue &Src)
{
    if (&Src == this)
        return;
    // Src may sit inside the container this value owns, as when a value is replaced by one of its
    // own children. Kind and copy are therefore taken before FData is overwritten, which destroys
    // the old tree.
    const TValueType kind = Src.FType;
    auto copy = QorJsonCells::CopyCell(Src.FData);
    FData = std::move(copy); // Src may be gone from here on
    FType = kind;
}

QString TValue::AsString() const
{
    return QorJsonCells::CellAsString(FType, FData, DateKindText);
}

int32_t TValue::AsInteger() const
{
    return QorJsonCells::CellAsInteger(FType, FData);
}

int64_t TValue::AsInt64() const
{
    return QorJsonCells::CellAsInt64(FType, FData);
}

double TValue::AsFloat() const
{
    return QorJsonCells::CellAsFloat(FType, FData);
}

bool TValue::AsBoolean() const
{
    return QorJsonCells::CellAsBoolean(FType, FData);
}

TDateTime TValue::AsTime() const
{
    // Nothing is cut off here: a value that also carries a date is returned with it.
    return AsDateTime();
}

TDateTime TValue::AsDate() const
{
    // Text is read with the date-only format; for the other kinds the result is the same as that
    // of AsDateTime.
    if (QorJsonCells::IsTextKind(FType))
        return WebUtils::CommonFormatToDate(std::get<QString>(FData));
    return AsDateTime();
}

TDateTime TValue::AsDateTime() const
{
    return QorJsonCells::CellAsDateTime(FType, FData, WebUtils::CommonFormatToDateTime);
}

TArray *TValue::AsArray() const
{
    // A list gives null here, and AsList gives null for a keyed array, so callers can test for the
    // form. The pointer stays owned by this value and ends with its content.
    return FType == vtArray ? std::get<std::unique_ptr<TArray>>(FData).get() : nullptr;
}

TArray *TValue::AsList() const
{
    return FType == vtList ? std::get<std::unique_ptr<TArray>>(FData).get() : nullptr;
}

void TValue::SetAsInteger(int32_t Value)
{
    SetCell(vtInteger, Value);
}

void TValue::SetAsInt64(int64_t Value)
{
    SetCell(vtInt64, Value);
}

void TValue::SetAsFloat(double Value)
{
    SetCell(vtFloat, Value);
}

void TValue::SetAsBoolean(bool Value)
{
    SetCell(vtBoolean, Value);
}

void TValue::SetAsString(const QString &Value)
{
    SetCell(vtString, Value);
}

void TValue::SetAsString(QString &&Value)
{
    SetCell(vtString, std::move(Value));
}

void TValue::SetAsNakedString(const QString &Value)
{
    SetCell(vtNakedString, Value);
}

void TValue::SetAsTime(TDateTime AValue)
{
    SetCell(vtTime, AValue);
}

void TValue::SetAsDate(TDateTime AValue)
{
    SetCell(vtDate, AValue);
}

void TValue::SetAsDateTime(TDateTime AValue)
{
    SetCell(vtDateTime, AValue);
}

void TValue::SetAsArray(std::unique_ptr<TArray> Value)
{
    // Clearing first means a null Value leaves the cell unassigned, never tagged as an array
    // without a container behind it. SetAsList follows the same rule.
    Clear();
    if (!Value)
        return;
    FData = std::move(Value);
    FType = vtArray;
}

void TValue::SetAsList(std::unique_ptr<TArray> Value)
{
    Clear();
    if (!Value)
        return;
    FData = std::move(Value);
    FType = vtList;
}

TArray &TValue::MakeAsArray()
{
    // Anything but a keyed array is replaced by an empty one, so a scalar or a list held before is
    // lost. An existing array is returned with its members.
    if (FType != vtArray)
        SetAsArray(std::make_unique<TArray>(false));
    return *std::get<std::unique_ptr<TArray>>(FData);
}

TArray &TValue::MakeAsList()
{
    if (FType != vtList)
        SetAsList(std::make_unique<TArray>(true));
    return *std::get<std::unique_ptr<TArray>>(FData);
}

TValue &TValue::Values(const QString &AIndex)
{
    // Because missing members are created on the way, Values("a").Values("b") on an unassigned
    // value builds both levels.
    return MakeAsArray().Values(AIndex);
}

TValue &TValue::Items(int AIndex)
{
    // On a value that is not yet a list this makes an empty one, so every index then raises the
    // list index error and the former content is gone.
    return MakeAsList().Items(AIndex);
}

TValue &TValue::Add()
{
    return MakeAsList().Add();
}

// ---------------------------------------------------------------------------------------------
// TArray

TArray::TArray(bool AIsList)
    : FIsList(AIsList)
{ }

TArray::~TArray()
{
    Clear();
}

void TArray::Clear()
{
    // The map stores plain pointers and does not release them, so each value is deleted here
    // before the entries go. FIsList is left alone: a cleared list is still a list.
    for (const auto &entry : FMap.List())
        delete ValueOf(entry);
    FMap.Clear();
    FList.clear();
}

std::vector<std::unique_ptr<TValue>> TArray::ClearNoFree()
{
    // Hands every value to the caller, who now owns them. The map's pointers are wrapped before
    // the map is emptied; their keys are not handed over.
    std::vector<std::unique_ptr<TValue>> values = std::move(FList);
    FList.clear();
    for (const auto &entry : FMap.List())
        values.emplace_back(ValueOf(entry));
    FMap.Clear();
    return values;
}

void TArray::ChangeToArray()
{
    if (!FIsList)
        return;
    // The two forms do not convert into each other: a real change drops all content, while a call
    // in the right form keeps it.
    Clear();
    FIsList = false;
}

void TArray::ChangeToList()
{
    if (FIsList)
        return;
    Clear();
    FIsList = true;
}

void TArray::Assign(const TArray &Src)
{
    if (&Src == this)
        return;
    // The copy is complete before Clear runs, since Src may be a descendant of this container and
    // would be destroyed with it. A failure while copying also leaves the present content
    // untouched.
    std::vector<std::unique_ptr<TValue>> items;
    std::vector<TMember> members;
    QorJsonCells::CopyEntries(Src.FList, Src.FMap, Src.FIsList, items, members);
    const bool isList = Src.FIsList;
    Clear(); // Src may be gone from here on
    // The form is set before the content arrives, because Count and the accessors look only at the
    // storage FIsList names.
    FIsList = isList;
    if (FIsList)
        FList = std::move(items);
    else
        AdoptMembers(members);
}

int TArray::Count() const
{
    return FIsList ? static_cast<int>(FList.size()) : FMap.Count();
}

bool TArray::Exists(const QString &KeyName) const
{
    // A list has no keys, so the answer is false rather than the exception that Values raises.
    return !FIsList && FMap.Exists(KeyName);
}

TValue &TArray::Values(const QString &KeyName)
{
    if (FIsList)
        throw Exception(ListNotArray);
    int position = 0;
    if (FMap.Find(KeyName, position))
        return *ValueOf(FMap._ENTRY(position));
    // A missing key is added with an unassigned value, so merely reading through this method can
    // enlarge the map. Use Exists first where that matters.
    auto value = std::make_unique<TValue>();
    TValue &result = *value;
    // The map takes a bare pointer, so release hands ownership over to this container, whose Clear
    // and DeleteKey delete it.
    FMap.AddOrUpdate(KeyName, value.release());
    return result;
}

QString TArray::KeyByIndex(int Index) const
{
    if (FIsList)
        throw Exception(ListNotArray);
    return FMap.KeyByIndex(Index);
}

TValue &TArray::ValueByIndex(int Index) const
{
    if (FIsList)
        throw Exception(ListNotArray);
    // The reference allows changes even though the method is const: constness covers the
    // container, not the values it points to.
    return *static_cast<TValue *>(FMap.ValueByIndex(Index));
}

TValue &TArray::Items(int Index) const
{
    if (!FIsList)
        throw Exception(ArrayNotList);
    if (Index < 0 || Index >= static_cast<int>(FList.size()))
        RaiseListIndexError(Index);
    return *FList[static_cast<size_t>(Index)];
}

TValue &TArray::Add()
{
    // Adding to a keyed array drops its members first. The returned reference survives later
    // additions, because the vector moves the owning pointers and not the values.
    ChangeToList();
    FList.push_back(std::make_unique<TValue>());
    return *FList.back();
}

bool TArray::HasComplexList() const
{
    // True for a list with at least one nested container, false for an empty list and for a keyed
    // array. The pretty writer uses this to choose between one line and many.
    return FIsList && std::any_of(FList.begin(), FList.end(), [](const auto &item) {
        return item->_Type() == vtArray || item->_Type() == vtList;
    });
}

void TArray::DeleteItem(int Index)
{
    // Called for its checks alone: it throws for a keyed array or a bad index before erase could
    // use an invalid position.
    Items(Index);
    FList.erase(FList.begin() + Index);
}

void TArray::DeleteKey(const QString &KeyName)
{
    if (FIsList)
        throw Exception(ListNotArray);
    int position = 0;
    if (!FMap.Find(KeyName, position))
        return;
    // The value is deleted while its entry still exists, as the pointer to it is lost once the
    // entry is removed. An absent key has already returned without effect.
    delete ValueOf(FMap._ENTRY(position));
    FMap.DeleteByIndex(position);
}

void TArray::AdoptItems(std::vector<std::unique_ptr<TValue>> &AItems)
{
    // With nothing to add the form stays as it is, so a keyed array keeps its members instead of
    // being emptied by the change to a list.
    if (AItems.empty())
        return;
    ChangeToList();
    QorJsonCells::AdoptItems(FList, AItems);
}

void TArray::AdoptMembers(std::vector<TMember> &AMembers, QorJsonText::TMemberOrder *AOrder)
{
    // Unlike Values, this does not test the form: the container must already be a keyed array, as
    // Assign ensures before calling it.
    QorJsonCells::AdoptMembers(FMap, AMembers, AOrder);
}

} // namespace PhpArrays

// ---------------------------------------------------------------------------------------------
// Text forms

using namespace QorJsonText;
using PhpArrays::TArray;
using PhpArrays::TValue;

// The adapter through which the shared text templates create, fill and read this model. The
// reading side builds cells and hands them over in bulk or one at a time; the writing side reads
// FType, FData, FList and FMap directly, without the checks of the public accessors. The static
// names are what the templates look up, so renaming one breaks them.
struct TArrayTextTraits
{
    using Container = TArray;
    using Value = TValue;
    // The reader collects cells of their own; the container takes them over.
    using ItemCell = std::unique_ptr<TValue>;
    using MemberCell = TArray::TMember;
    // The keys are kept as read: none is given as a view of the text.
    static constexpr qsizetype ViewedKeyUnits = -1;
    static Value &NewItem(std::vector<ItemCell> &AItems)
    {
        // The returned reference is to the value on the heap, so it holds while AItems grows and
        // nested content is still being read into it.
        return *AItems.emplace_back(std::make_unique<TValue>());
    }
    static Value &NewMember(std::vector<MemberCell> &AMembers, QString &&AKey)
    {
        return *AMembers.emplace_back(std::move(AKey), std::make_unique<TValue>()).second;
    }

    // A UTF-8 byte-order mark as the Windows Cyrillic code page decodes it.
    static constexpr char16_t Bom[3] = {0x043F, 0x00BB, 0x0457};

    [[noreturn]] static void RaiseExpected(const QString &AUnit)
    {
        // Errors in the JSON text are plain Exception objects; the two raisers with a "^" use
        // EParsingException, so handlers can tell them apart.
        throw Exception(QStringLiteral("Parsing error, invalid char \"") + AUnit + u'"');
    }
    [[noreturn]] static void RaiseListChar(const QString &AUnit) { RaiseInvalidChar(AUnit); }
    [[noreturn]] static void RaiseObjectChar(const QString &AUnit) { RaiseInvalidChar(AUnit); }
    [[noreturn]] static void RaiseInvalidChar(const QString &AUnit)
    {
        throw Exception(
            QStringLiteral("Invalid character found \"") + AUnit + QStringLiteral("\"."));
    }
    [[noreturn]] static void RaiseTooDeep()
    {
        throw Exception(Format("Parsing error, nesting deeper than %d levels", MaxDepth));
    }
    [[noreturn]] static void RaiseUnaligned(
        const QString &ABefore, const QString &AFrom, const QString &AText)
    {
        // The "^" marks the place: ABefore is the text in front of it and AFrom the text that
        // follows.
        throw PhpArrays::EParsingException(QStringLiteral("Unaligned parsing: ...") + ABefore + u'^'
            + AFrom + QStringLiteral("... ") + AText);
    }
    [[noreturn]] static void RaiseUnsupported(const QString &ABefore, const QString &AFrom)
    {
        throw PhpArrays::EParsingException(
            QStringLiteral("Unsupported value type unserialization: ...") + ABefore + u'^' + AFrom
            + QStringLiteral("..."));
    }

    static void CheckObject(Container &AContainer)
    {
        if (AContainer.IsList())
            throw Exception("TArray is initialized as list not as array.");
    }
    static Value &AddItem(Container &AContainer) { return AContainer.Add(); }
    static Value &MemberOf(Container &AContainer, const QString &AKey)
    {
        return AContainer.Values(AKey);
    }
    static Container &MakeObject(Value &AValue) { return AValue.MakeAsArray(); }
    static Container &MakeList(Value &AValue) { return AValue.MakeAsList(); }
    static void ChangeToList(Container &AContainer) { AContainer.ChangeToList(); }
    static void ChangeToObject(Container &AContainer) { AContainer.ChangeToArray(); }
    static void MatchKindToContainer(Value &AValue)
    {
        // A container can change to a list while its owner is still tagged vtArray. The tag is
        // corrected here, otherwise AsList would return null and AsArray would give out a list.
        if (AValue.FType == PhpArrays::vtArray && AValue.AsArray()->IsList())
            AValue.FType = PhpArrays::vtList;
    }
    // Items read in one go, appended to the list (an object becomes a list first).
    static void AdoptItems(Container &AContainer, std::vector<std::unique_ptr<Value>> &AItems)
    {
        AContainer.AdoptItems(AItems);
    }
    static void AdoptMembers(Container &AContainer, std::vector<TArray::TMember> &AMembers,
        QorJsonText::TMemberOrder *AOrder)
    {
        AContainer.AdoptMembers(AMembers, AOrder);
    }

    // Only digits make an integer (full 64-bit range); a sign falls to the float rule.
    static void SetBare(Value &AValue, QStringView AToken)
    {
        if (IsIntegerToken(AToken, false)) {
            int64_t number = 0;
            // A run of digits too long for 64 bits is stored as 0 and does not stop the parsing.
            if (!TryReadInt64(AToken, number))
                number = 0;
            // Only the upper limit needs a test, as a token with a sign does not get here:
            // 2147483647 is stored as a 32-bit integer, 2147483648 as a 64-bit one.
            if (number > INT32_MAX)
                AValue.SetAsInt64(number);
            else
                AValue.SetAsInteger(static_cast<int32_t>(number));
        } else if (IsFloatToken(AToken)) {
            double number = 0;
            AValue.SetAsFloat(TryReadFloat(AToken, number) ? number : 0.0);
        } else if (IsBareWord(AToken, u"null")) {
            AValue.Clear();
        } else if (IsBareWord(AToken, u"true")) {
            AValue.SetAsBoolean(true);
        } else if (IsBareWord(AToken, u"false")) {
            AValue.SetAsBoolean(false);
        } else {
            // Any other bare token is kept as text and not refused.
            AValue.SetAsString(AToken.toString());
        }
    }

    static bool IsList(const Container &AContainer) { return AContainer.FIsList; }
    static int Count(const Container &AContainer) { return AContainer.Count(); }
    static const Value &Item(const Container &AContainer, int AIndex)
    {
        // No form or range check: AContainer must be a list and AIndex within 0..Count - 1. Key
        // and MemberAt expect a keyed array in the same way.
        return *AContainer.FList[static_cast<size_t>(AIndex)];
    }
    static const QString &Key(const Container &AContainer, int AIndex)
    {
        return AContainer.FMap._ENTRY(AIndex).Key;
    }
    static const Value &MemberAt(const Container &AContainer, int AIndex)
    {
        return *TArray::ValueOf(AContainer.FMap._ENTRY(AIndex));
    }
    static const Container *ContainerOf(const Value &AValue)
    {
        // Both container kinds keep the same variant member, so one access serves them; null means
        // a scalar or an unassigned value.
        if (AValue.FType != PhpArrays::vtArray && AValue.FType != PhpArrays::vtList)
            return nullptr;
        return std::get<std::unique_ptr<TArray>>(AValue.FData).get();
    }
    // Only for the text kinds: with any other content std::get throws.
    static const QString &Text(const Value &AValue) { return std::get<QString>(AValue.FData); }
    template<class TOut>
    static void AppendScalar(TOut &AOut, const Value &AValue)
    {
        // The qualification is needed, since the unqualified name would find this member and not
        // the shared template.
        QorJsonText::AppendScalar<TArrayTextTraits, TOut>(AOut, AValue);
    }
};

namespace {

using Traits = TArrayTextTraits;

QString SimpleList(const TArray &AList, bool APretty)
{
    return SimpleListText<Traits>(AList, APretty);
}

// Groups of the legacy pretty writer: scalars, then keyed arrays, then lists.
int GroupOf(const TValue &AValue)
{
    const TArray *sub = Traits::ContainerOf(AValue);
    return sub == nullptr ? 0 : (Traits::IsList(*sub) ? 2 : 1);
}

void SaveLines(
    QStringList &ALines, const TArray &AContainer, int ALevel, bool AIsLast, bool APretty)
{
    const QString indent(ALevel, u' ');
    // The comma belongs to the parent's sequence, so the parent says through AIsLast whether its
    // child is the last one written.
    const QString comma = AIsLast ? QString() : QStringLiteral(",");
    const int count = Traits::Count(AContainer);
    const bool isList = Traits::IsList(AContainer);
    if (count == 0) {
        ALines << indent + (isList ? QStringLiteral("[]") : QStringLiteral("{}")) + comma;
        return;
    }
    // A list of scalars stays on one line whatever its length.
    if (isList && !AContainer.HasComplexList()) {
        ALines << indent + SimpleList(AContainer, APretty) + comma;
        return;
    }
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        order[static_cast<size_t>(i)] = i;
    const auto valueAt = [&](int AIndex) -> const TValue & {
        return isList ? Traits::Item(AContainer, AIndex) : Traits::MemberAt(AContainer, AIndex);
    };
    // Sorting indexes leaves the container untouched, and a stable sort keeps the given order
    // inside each group. With members a = {"x":1} and b = 2, the groups are 1 and 0, so b is
    // written before a.
    std::stable_sort(order.begin(), order.end(),
        [&](int A, int B) { return GroupOf(valueAt(A)) < GroupOf(valueAt(B)); });

    ALines << indent + (isList ? u'[' : u'{');
    for (int n = 0; n < count; ++n) {
        const int i = order[static_cast<size_t>(n)];
        const TValue &value = valueAt(i);
        // Judged by the place in the sorted order, not by the index in the container; otherwise
        // the comma would be missing in the wrong line.
        const bool last = n == count - 1;
        const TArray *sub = Traits::ContainerOf(value);
        QString line = indent + QStringLiteral("  ");
        if (!isList) {
            line += u'"';
            AppendEscaped(line, Traits::Key(AContainer, i));
            line += u'"';
        }
        // A keyed array or a list with nested containers starts on a line of its own below "key":,
        // two columns deeper. Its recursive call writes the closing bracket and the comma, hence
        // the continue. An empty keyed array also goes this way and becomes a lone {}.
        if (sub != nullptr && !(Traits::IsList(*sub) && !sub->HasComplexList())) {
            if (!isList)
                ALines << line + u':';
            SaveLines(ALines, *sub, ALevel + 2, last, APretty);
            continue;
        }
        if (!isList)
            line += QStringLiteral(": ");
        if (sub != nullptr)
            line += SimpleList(*sub, APretty);
        else
            Traits::AppendScalar(line, value);
        ALines << (last ? line : line + u',');
    }
    ALines << indent + (isList ? u']' : u'}') + comma;
}

QString PrettyText(const TArray &AContainer)
{
    QStringList lines;
    // The outermost container starts at column 0 and counts as last, so no comma follows its
    // closing bracket.
    SaveLines(lines, AContainer, 0, true, true);
    return JoinLines(lines);
}

} // namespace

namespace PhpArrays {

QString TValue::GetJsonString() const
{
    QString text;
    Traits::AppendScalar(text, *this);
    return text;
}

QString TValue::PhpSerialize() const
{
    QString text;
    PhpWriteValue<Traits>(text, *this);
    return text;
}

bool TValue::PhpUnserialize(const QString &SerializeStr)
{
    int position = 0;
    UnserializeValue(SerializeStr, static_cast<int>(SerializeStr.size()), position);
    // Success is judged by the position alone: true once the reader has moved past the start,
    // which does not prove that the whole text was used.
    return position > 0;
}

void TValue::UnserializeValue(const QString &SerializeStr, int ALength, int &APos)
{
    TPhpReader<Traits>(SerializeStr, ALength).ReadValue(*this, APos, 0);
}

void TArray::ParseJson(const QString &JsonStr)
{
    // The old content goes before parsing starts, so a text that raises an error does not bring it
    // back.
    Clear();
    TReader<Traits>(JsonStr).ReadTop(*this);
}

QString TArray::GetJsonString(bool APretty) const
{
    if (APretty)
        return PrettyText(*this);
    TTextBuffer text;
    WritePacked<Traits, TTextBuffer>(text, *this, true);
    return text.Take();
}

QString TArray::GetSimpleListString(bool Pretty) const
{
    return SimpleList(*this, Pretty);
}

void TArray::LoadFromFile(const QString &AFileName)
{
    QFile file(AFileName);
    // A file that cannot be opened raises before anything is cleared, so the present content
    // survives that failure.
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(Format("Cannot open file \"%s\". %s", AFileName, file.errorString()));
    LoadFromStream(file);
}

void TArray::LoadFromStream(QIODevice &AStream)
{
    ParseJson(StreamText(AStream.readAll()));
}

void TArray::SaveToFile(const QString &FileName) const
{
    // The complete text is built in memory before the file is written, so an error while
    // formatting leaves an existing file as it was.
    WriteFileAtomically(FileName, PrettyText(*this).toUtf8());
}

void TArray::SaveToStream(QIODevice &Stream) const
{
    const QByteArray bytes = PrettyText(*this).toUtf8();
    // A short write counts as a failure just like the -1 of an error, since part of a JSON text is
    // of no use to a reader.
    if (Stream.write(bytes) != bytes.size())
        throw Exception(Format("Cannot write the JSON text. %s", Stream.errorString()));
}

QString TArray::PhpSerialize() const
{
    QString text;
    PhpWriteContainer<Traits>(text, *this);
    return text;
}

bool TArray::PhpUnserialize(const QString &SerializeStr)
{
    return PhpReadTop<Traits>(*this, SerializeStr);
}

void TArray::UnserializeArray(const QString &SerializeStr, int ALength, int &APos)
{
    // APos is passed by reference, so the caller can go on behind the container that was read.
    TPhpReader<Traits>(SerializeStr, ALength).ReadContainer(*this, APos, 1);
}

QString TArray::SessionSerialize() const
{
    return SessionWrite<Traits>(*this);
}

bool TArray::SessionUnserialize(const QString &SerializeStr)
{
    return SessionRead<Traits>(*this, SerializeStr);
}

} // namespace PhpArrays
