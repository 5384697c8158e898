// Typed reading of a control's state: a value reader selects one property by name and
// converts it to what the control needs, by fixed rules per kind of value; a control reader
// bundles the readers of a control's state, its properties and its events.
#pragma once

#include "QOR.h"
#include "Zel.Types.h"
#include "_REVIEW.RUX.Types.h"
#include "rtl/DateUtils.h"
#include "rtl/UITypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// A property value the typed reading refuses.
class EReaderError : public EQorError
{
public:
    using EQorError::EQorError;
};

// The typed readings, built on six operations that a source of properties supplies.
class TQorValueReader
{
public:
    TQorValueReader() = default;
    TQorValueReader(const TQorValueReader &) = delete;
    TQorValueReader &operator=(const TQorValueReader &) = delete;
    virtual ~TQorValueReader() = default;

    // The selected value in the source's own conversions.
    virtual bool _Boolean() const = 0;
    virtual int64_t _Integer() const = 0;
    virtual double _Float() const = 0;
    virtual QString _String() const = 0;
    virtual TValueType _Type() const = 0;
    // Selects the property AName; true when it exists and holds a value.
    virtual bool Get(const QString &AName) = 0;
    // Get of the name formatted from APattern and AParams.
    bool Get(const QString &APattern, FormatArgs AParams);
    // The property AName is present, also when it holds no value (null); selects nothing.
    virtual bool Exists(const QString &AName) { return Get(AName); }

    // Typed readings of the selected value. A value of the wrong kind raises EReaderError
    // naming the value as AsString gives it; malformed number and colour texts raise the
    // conversion error of the text reading.
    // Boolean; the integers 0 and 1; the texts 0 1 false true off on no yes (any case).
    bool AsBoolean() const;
    // An integer within 32 bits, or an integer text (decimal or hexadecimal).
    int32_t AsInteger() const;
    // A float, an integer, or a float text with ".".
    double AsFloat() const;
    // Any kind: "false"/"true", decimal digits, the shortest float text, the text itself.
    QString AsString() const;
    // An integer as its ARGB bits (32 bits, signed or not), or a colour text.
    TAlphaColor AsColor() const;
    // A date, date-time or time text (0 for one the fixed-position readers cannot use).
    TDateTime AsDate() const;
    TDateTime AsDateTime() const;
    TDateTime AsTime() const;
    // A text: bold, italic and underline for each of the words it contains (case-sensitive).
    TFontStyles AsFontStyle() const;
    // A text split at ASeparator (";" in the second form); AMode trims or drops parts.
    QStringList AsList(const QString &ASeparator, TListMode AMode) const;
    QStringList AsList(TListMode AMode) const;
    // true/false; the integers -1 (disabled), 0 (hidden), 1 (visible); a visibility word.
    TRuxVisibility AsVisibility() const;

    // When Get(AName) succeeds, AValue := the typed reading; an absent property leaves AValue
    // unchanged. Returns the result of Get.
    bool Read(const QString &AName, bool &AValue);
    bool Read(const QString &AName, int32_t &AValue);
    bool Read(const QString &AName, double &AValue);
    bool Read(const QString &AName, QString &AValue);
    // When Get(AName) succeeds, the entry AName=AsString of AList (name=value lines, names
    // without regard to case) is set, or removed when the text is empty. Returns the result
    // of Get.
    bool Bind(const QString &AName, QStringList &AList);

private:
    [[noreturn]] void RaiseInvalid(const char *APattern) const;
};

// The readers over one control's state: the state itself, its properties and its events.
class TQorControlReader
{
public:
    TQorControlReader() = default;
    TQorControlReader(const TQorControlReader &) = delete;
    TQorControlReader &operator=(const TQorControlReader &) = delete;
    virtual ~TQorControlReader() = default;

    TQorValueReader &Events() const { return *FEvents; }
    TQorValueReader &Properties() const { return *FProperties; }
    TQorValueReader &Root() const { return *FRoot; }
    // The whole state as text.
    QString AsString() const { return GetString(); }
    virtual QString GetString() const = 0;

protected:
    std::unique_ptr<TQorValueReader> FEvents;
    std::unique_ptr<TQorValueReader> FProperties;
    std::unique_ptr<TQorValueReader> FRoot;
};
