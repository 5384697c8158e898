/*
 * Gives the typed readers access to JSON objects by pointing into them, without copying.
 * TJSONValueReader remembers one selected member: Get must succeed before a typed read, and the
 * pointer is usable only while that member exists. TJSONControlReader builds three such readers
 * over one control item.
 */
#include "ORV.Readers.JSON.h"

TJSONValueReader::TJSONValueReader(TJSONObject *AState)
    : FJSON(AState)
{
    if (AState == nullptr)
        throw EQorAssertion("No valid state (JSON) was provided to the reader", __FILE__, __LINE__);
}

bool TJSONValueReader::Get(const QString &AName)
{
    // Dropping the old selection first means a failed Get cannot leave the previous member
    // readable.
    FValue = nullptr;
    if (!FJSON->Exists(AName))
        return false;
    // Exists is asked first because Values is also the call the control reader uses to bring
    // missing members into being.
    TJSONValue &value = FJSON->Values(AName);
    if (!value.IsSet())
        return false;
    FValue = &value;
    return true;
}

bool TJSONValueReader::Exists(const QString &AName)
{
    return FJSON->Exists(AName);
}

// The single gate for the typed reads, which turns a read without a successful Get into an
// assertion error.
const TJSONValue &TJSONValueReader::Selected() const
{
    if (FValue == nullptr)
        throw EQorAssertion("Attempt to access a value that was not found", __FILE__, __LINE__);
    return *FValue;
}

bool TJSONValueReader::_Boolean() const
{
    return Selected().AsBoolean();
}

int64_t TJSONValueReader::_Integer() const
{
    return Selected().AsInt64();
}

double TJSONValueReader::_Float() const
{
    return Selected().AsFloat();
}

QString TJSONValueReader::_String() const
{
    return Selected().AsString();
}

TValueType TJSONValueReader::_Type() const
{
    const TJSONValueType kind = Selected()._Type();
    switch (kind) {
    case vtUnassigned:
        return Type_Null;
    // Both integer widths become one kind; the 32-bit limit is applied later, by AsInteger.
    case vtInteger:
    case vtInt64:
        return Type_Integer;
    case vtString:
    case vtNakedString:
        return Type_String;
    case vtFloat:
        return Type_Float;
    case vtBoolean:
        return Type_Boolean;
    default:
        throw EReaderError(QStringLiteral("Invalid data type: %d"), {kind});
    }
}

TJSONControlReader::TJSONControlReader(TJSONObject *AState)
    : FData(AState)
{
    if (AState == nullptr)
        throw EQorAssertion(
            "No valid state (JSON) was provided for getting properties", __FILE__, __LINE__);
    FRoot = std::make_unique<TJSONValueReader>(AState);
    // ToObject works on the item itself, so these readers see the live message data and the item
    // must outlive them.
    FProperties = std::make_unique<TJSONValueReader>(&AState->Values("properties").ToObject());
    FEvents = std::make_unique<TJSONValueReader>(&AState->Values("events").ToObject());
}

QString TJSONControlReader::GetString() const
{
    return FData->GetJsonString(false);
}
