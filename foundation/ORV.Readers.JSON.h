// The value and control readers over the JSON model: a control's state is one JSON object
// with a "properties" and an "events" object.
#pragma once

#include "ORV.Readers.h"
#include "_QOR.JSON.h"

// Reads the members of one JSON object, which it does not own.
class TJSONValueReader : public TQorValueReader
{
public:
    // AState must be given (an assertion otherwise).
    explicit TJSONValueReader(TJSONObject *AState);

    using TQorValueReader::Get;
    // Selects the member AName (keys without regard to case) when it exists and is assigned;
    // otherwise nothing is selected.
    bool Get(const QString &AName) override;
    bool Exists(const QString &AName) override;

    // Reading with nothing selected is an assertion failure.
    bool _Boolean() const override;
    int64_t _Integer() const override;
    double _Float() const override;
    QString _String() const override;
    // Time, date, date-time, object and list values raise EReaderError "Invalid data type:
    // %d" with the kind's number.
    TValueType _Type() const override;

private:
    const TJSONValue &Selected() const;

    TJSONObject *FJSON;
    TJSONValue *FValue = nullptr;
};

// The readers over one control item of a UI message. Creating it adds empty "properties" and
// "events" objects to the item where they are missing or are no objects; the item stays the
// message's.
class TJSONControlReader : public TQorControlReader
{
public:
    // AState must be given (an assertion otherwise); a list raises EJSONError.
    explicit TJSONControlReader(TJSONObject *AState);

    // The item in compact JSON.
    QString GetString() const override;

private:
    TJSONObject *FData;
};
