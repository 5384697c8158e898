#include "PhpArrays.h"

#include "WebUtils.h"
#include "_QOR.JSON.Text.h"
#include "rtl/Classes.h"

#include <QFile>
#include <QIODevice>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace PhpArrays {

namespace {

constexpr TDateTime UnixDateDelta = 25569.0;
constexpr double SecsPerDay = 86400.0;

const char *const ListNotArray = "TArray is initialized as list not as array.";
const char *const ArrayNotList = "TArray is initialized as array not as list.";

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

} // namespace

// ---------------------------------------------------------------------------------------------
// TValue

TValue::~TValue() = default;

void TValue::Clear()
{
    FData = std::monostate();
    FType = vtUnassigned;
}

void TValue::Assign(const TValue &Src)
{
    if (&Src == this)
        return;
    switch (Src.FType) {
    case vtUnassigned:
        Clear();
        break;
    case vtArray:
    case vtList: {
        auto copy = std::make_unique<TArray>(Src.FType == vtList);
        copy->Assign(*std::get<std::unique_ptr<TArray>>(Src.FData));
        FData = std::move(copy);
        FType = Src.FType;
        break;
    }
    default:
        std::visit(
            [this, &Src](const auto &cell) {
                using T = std::decay_t<decltype(cell)>;
                if constexpr (!std::is_same_v<T, std::unique_ptr<TArray>>)
                    SetCell(Src.FType, cell);
            },
            Src.FData);
    }
}

QString TValue::AsString() const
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
        return WebUtils::TimeToCommonFormat(std::get<double>(FData));
    case vtDate:
        return WebUtils::DateToCommonFormat(std::get<double>(FData));
    case vtDateTime:
        return WebUtils::DateTimeToCommonFormat(std::get<double>(FData));
    default:
        return QString();
    }
}

int32_t TValue::AsInteger() const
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

int64_t TValue::AsInt64() const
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
        return TruncToInt64(std::round((std::get<double>(FData) - UnixDateDelta) * SecsPerDay));
    default:
        return 0;
    }
}

double TValue::AsFloat() const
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

bool TValue::AsBoolean() const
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
    case vtArray:
    case vtList:
        return true;
    default:
        return false;
    }
}

TDateTime TValue::AsTime() const
{
    return AsDateTime();
}

TDateTime TValue::AsDate() const
{
    if (FType == vtString || FType == vtNakedString)
        return WebUtils::CommonFormatToDate(std::get<QString>(FData));
    return AsDateTime();
}

TDateTime TValue::AsDateTime() const
{
    switch (FType) {
    case vtInt64:
        return UnixDateDelta + static_cast<double>(std::get<int64_t>(FData)) / SecsPerDay;
    case vtString:
    case vtNakedString:
        return WebUtils::CommonFormatToDateTime(std::get<QString>(FData));
    case vtFloat:
    case vtTime:
    case vtDate:
    case vtDateTime:
        return std::get<double>(FData);
    default:
        return 0;
    }
}

TArray *TValue::AsArray() const
{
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
    return MakeAsArray().Values(AIndex);
}

TValue &TValue::Items(int AIndex)
{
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
    for (const auto &entry : FMap.List())
        delete ValueOf(entry);
    FMap.Clear();
    FList.clear();
}

std::vector<std::unique_ptr<TValue>> TArray::ClearNoFree()
{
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
    // The copy is built aside first, so that Src may even be a part of this container.
    std::vector<std::unique_ptr<TValue>> items;
    std::vector<TMember> members;
    if (Src.FIsList) {
        for (const auto &item : Src.FList) {
            items.push_back(std::make_unique<TValue>());
            items.back()->Assign(*item);
        }
    } else {
        for (const auto &entry : Src.FMap.List()) {
            members.emplace_back(entry.Key, std::make_unique<TValue>());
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

int TArray::Count() const
{
    return FIsList ? static_cast<int>(FList.size()) : FMap.Count();
}

bool TArray::Exists(const QString &KeyName) const
{
    return !FIsList && FMap.Exists(KeyName);
}

TValue &TArray::Values(const QString &KeyName)
{
    if (FIsList)
        throw Exception(ListNotArray);
    int position = 0;
    if (FMap.Find(KeyName, position))
        return *ValueOf(FMap._ENTRY(position));
    auto value = std::make_unique<TValue>();
    TValue &result = *value;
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
    ChangeToList();
    FList.push_back(std::make_unique<TValue>());
    return *FList.back();
}

bool TArray::HasComplexList() const
{
    return FIsList && std::any_of(FList.begin(), FList.end(), [](const auto &item) {
        return item->_Type() == vtArray || item->_Type() == vtList;
    });
}

void TArray::DeleteItem(int Index)
{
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
    delete ValueOf(FMap._ENTRY(position));
    FMap.DeleteByIndex(position);
}

void TArray::AdoptMember(const QString &AKey, std::unique_ptr<TValue> AValue)
{
    int position = 0;
    if (FMap.Find(AKey, position)) {
        auto &entry = FMap._ENTRY(position);
        delete ValueOf(entry);
        entry.Value = AValue.release();
    } else {
        FMap.AddOrUpdate(AKey, AValue.release());
    }
}

void TArray::AdoptMembers(std::vector<TMember> &AMembers)
{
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
        AdoptMember(AMembers[i].first, std::move(AMembers[last].second));
        i = last;
    }
    AMembers.clear();
}

} // namespace PhpArrays

// ---------------------------------------------------------------------------------------------
// Text forms

using namespace QorJsonText;
using PhpArrays::TArray;
using PhpArrays::TValue;

struct TArrayTextTraits
{
    using Container = TArray;
    using Value = TValue;

    // A UTF-8 byte-order mark as the Windows Cyrillic code page decodes it.
    static constexpr char16_t Bom[3] = {0x043F, 0x00BB, 0x0457};

    [[noreturn]] static void RaiseExpected(const QString &AUnit)
    {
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
        if (AValue.FType == PhpArrays::vtArray && AValue.AsArray()->IsList())
            AValue.FType = PhpArrays::vtList;
    }
    static void AdoptMembers(Container &AContainer, std::vector<TArray::TMember> &AMembers)
    {
        AContainer.AdoptMembers(AMembers);
    }

    // Only digits make an integer (full 64-bit range); a sign falls to the float rule.
    static void SetBare(Value &AValue, QStringView AToken)
    {
        if (IsIntegerToken(AToken, false)) {
            int64_t number = 0;
            if (!TryReadInt64(AToken, number))
                number = 0;
            if (number > INT32_MAX)
                AValue.SetAsInt64(number);
            else
                AValue.SetAsInteger(static_cast<int32_t>(number));
        } else if (IsFloatToken(AToken)) {
            double number = 0;
            AValue.SetAsFloat(TryReadFloat(AToken, number) ? number : 0.0);
        } else if (AToken.compare(u"null", Qt::CaseInsensitive) == 0) {
            AValue.Clear();
        } else if (AToken.compare(u"true", Qt::CaseInsensitive) == 0) {
            AValue.SetAsBoolean(true);
        } else if (AToken.compare(u"false", Qt::CaseInsensitive) == 0) {
            AValue.SetAsBoolean(false);
        } else {
            AValue.SetAsString(AToken.toString());
        }
    }

    static bool IsList(const Container &AContainer) { return AContainer.FIsList; }
    static int Count(const Container &AContainer) { return AContainer.Count(); }
    static const Value &Item(const Container &AContainer, int AIndex)
    {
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
        if (AValue.FType != PhpArrays::vtArray && AValue.FType != PhpArrays::vtList)
            return nullptr;
        return std::get<std::unique_ptr<TArray>>(AValue.FData).get();
    }
    static const QString &Text(const Value &AValue) { return std::get<QString>(AValue.FData); }
    template<class TOut>
    static void AppendScalar(TOut &AOut, const Value &AValue)
    {
        QorJsonText::AppendScalar<TArrayTextTraits, TOut>(AOut, AValue);
    }
};

namespace {

using Traits = TArrayTextTraits;

QString SimpleList(const TArray &AList, bool APretty)
{
    QString text(u'[');
    for (int i = 0; i < Traits::Count(AList); ++i) {
        if (i > 0)
            text += APretty ? u", " : u",";
        Traits::AppendScalar(text, Traits::Item(AList, i));
    }
    text += u']';
    return text;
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
    const QString comma = AIsLast ? QString() : QStringLiteral(",");
    const int count = Traits::Count(AContainer);
    const bool isList = Traits::IsList(AContainer);
    if (count == 0) {
        ALines << indent + (isList ? QStringLiteral("[]") : QStringLiteral("{}")) + comma;
        return;
    }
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
    std::stable_sort(order.begin(), order.end(),
        [&](int A, int B) { return GroupOf(valueAt(A)) < GroupOf(valueAt(B)); });

    ALines << indent + (isList ? u'[' : u'{');
    for (int n = 0; n < count; ++n) {
        const int i = order[static_cast<size_t>(n)];
        const TValue &value = valueAt(i);
        const bool last = n == count - 1;
        const TArray *sub = Traits::ContainerOf(value);
        QString line = indent + QStringLiteral("  ");
        if (!isList) {
            line += u'"';
            AppendEscaped(line, Traits::Key(AContainer, i));
            line += u'"';
        }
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
    SaveLines(lines, AContainer, 0, true, true);
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += u"\r\n";
    }
    return text;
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
    return position > 0;
}

void TValue::UnserializeValue(const QString &SerializeStr, int ALength, int &APos)
{
    TPhpReader<Traits>(SerializeStr, ALength).ReadValue(*this, APos, 0);
}

void TArray::ParseJson(const QString &JsonStr)
{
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
    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(Format("Cannot create file \"%s\". %s", FileName, file.errorString()));
    SaveToStream(file);
    if (!file.flush())
        throw Exception(Format("Cannot write file \"%s\". %s", FileName, file.errorString()));
}

void TArray::SaveToStream(QIODevice &Stream) const
{
    const QByteArray bytes = PrettyText(*this).toUtf8();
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
    Clear();
    if (SerializeStr.isEmpty() || SerializeStr[0] != u'a')
        return false;
    int position = 0;
    UnserializeArray(SerializeStr, static_cast<int>(SerializeStr.size()), position);
    return position > 0;
}

void TArray::UnserializeArray(const QString &SerializeStr, int ALength, int &APos)
{
    TPhpReader<Traits>(SerializeStr, ALength).ReadContainer(*this, APos, 1);
}

QString TArray::SessionSerialize() const
{
    QString text;
    if (FIsList)
        return text;
    for (int i = 0; i < Count(); ++i) {
        text += Traits::Key(*this, i);
        text += u'|';
        PhpWriteValue<Traits>(text, Traits::MemberAt(*this, i));
    }
    return text;
}

bool TArray::SessionUnserialize(const QString &SerializeStr)
{
    Clear();
    const int length = static_cast<int>(SerializeStr.size());
    TPhpReader<Traits> reader(SerializeStr, length);
    int position = 0;
    while (position < length) {
        const int bar = static_cast<int>(SerializeStr.indexOf(u'|', position));
        if (bar < 0)
            break;
        const QString key = SerializeStr.mid(position, bar - position);
        position = bar + 1;
        reader.ReadValue(Values(key), position, 0);
    }
    return length > 0 && position > 0;
}

} // namespace PhpArrays
