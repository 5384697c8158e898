// Run-time library basics the whole station shares: the root exception class, the conversion
// error, a type-safe Delphi-style Format and locale-independent number texts.
#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <type_traits>

// Root of every exception the station raises. Keeps the message as QString and as UTF-8 for
// what().
class Exception : public std::exception
{
public:
    explicit Exception(const QString &AMessage);
    const QString &Message() const noexcept { return FMessage; }
    const char *what() const noexcept override { return FUtf8.c_str(); }

private:
    QString FMessage;
    std::string FUtf8;
};

// Raised by conversions of texts to numbers, colours and the like, and by Format when a
// pattern does not match its arguments.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// One argument of Format: an integer, a float, a text, a pointer or a variant.
class FormatArg
{
public:
    enum Kind { Int, UInt, Float, Text, Pointer, Variant };

    template<typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>)
        FormatArg(T AValue)
        : FKind(Int)
        , FInt(AValue)
        , FNarrow(sizeof(T) <= sizeof(int32_t))
    { }
    template<typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>)
        FormatArg(T AValue)
        : FKind(UInt)
        , FUInt(AValue)
    { }
    template<typename T>
    requires std::is_enum_v<T> FormatArg(T AValue)
        : FKind(Int)
        , FInt(static_cast<int64_t>(AValue))
        , FNarrow(sizeof(T) <= sizeof(int32_t))
    { }
    FormatArg(bool AValue)
        : FKind(Variant)
        , FVariant(AValue)
    { }
    FormatArg(double AValue)
        : FKind(Float)
        , FFloat(AValue)
    { }
    FormatArg(float AValue)
        : FKind(Float)
        , FFloat(AValue)
    { }
    FormatArg(const QString &AValue)
        : FKind(Text)
        , FText(AValue)
    { }
    FormatArg(const char *AValue)
        : FKind(Text)
        , FText(QString::fromUtf8(AValue))
    { }
    FormatArg(const std::string &AValue)
        : FKind(Text)
        , FText(QString::fromStdString(AValue))
    { }
    FormatArg(QChar AValue)
        : FKind(Text)
        , FText(AValue)
    { }
    FormatArg(QLatin1String AValue)
        : FKind(Text)
        , FText(AValue)
    { }
    FormatArg(const QVariant &AValue)
        : FKind(Variant)
        , FVariant(AValue)
    { }
    FormatArg(const void *AValue)
        : FKind(Pointer)
        , FPointer(reinterpret_cast<uintptr_t>(AValue))
    { }

    Kind kind() const { return FKind; }
    int64_t asInt() const { return FInt; }
    // A signed integer of at most 32 bits: "%x" writes its two's complement in 8 digits.
    bool isNarrow() const { return FNarrow; }
    uint64_t asUInt() const { return FUInt; }
    double asFloat() const { return FFloat; }
    const QString &asText() const { return FText; }
    uintptr_t asPointer() const { return FPointer; }
    const QVariant &asVariant() const { return FVariant; }

private:
    Kind FKind;
    int64_t FInt = 0;
    bool FNarrow = false;
    uint64_t FUInt = 0;
    double FFloat = 0;
    uintptr_t FPointer = 0;
    QString FText;
    QVariant FVariant;
};

using FormatArgs = std::initializer_list<FormatArg>;

// Delphi's Format: "%" [index ":"] ["-"] [width] ["." precision] type, with the types
// d u e f g n m p s x and "%%". Width and precision may be "*" (taken from the arguments).
// A specifier whose argument is missing or of the wrong kind raises EConvertError; unused
// arguments are ignored. Numbers always use "." as decimal and "," as thousands separator.
QString FormatList(const QString &APattern, FormatArgs AArgs);
// FormatList's text appended to AText, which saves a copy where the text is part of a longer one.
// When EConvertError is raised, AText may hold part of the text.
void FormatListTo(QString &AText, const QString &APattern, FormatArgs AArgs);

template<typename... Args>
QString Format(const QString &APattern, const Args &...AArgs)
{
    return FormatList(APattern, {FormatArg(AArgs)...});
}

// Locale-independent number texts ("." as decimal separator whatever the process locale).
QString IntToStr(int64_t AValue);
QString IntToHex(uint64_t AValue, int ADigits);
// The shortest text that reads back as the same double, at most 15 significant digits, in
// plain notation where that is short and exponent notation ("1E20") otherwise, like Delphi.
QString FloatToStr(double AValue);
// Raise EConvertError "'<text>' is not a valid integer value" / "... floating point value".
int64_t StrToInt64(const QString &S);
int StrToInt(const QString &S);
double StrToFloat(const QString &S);
bool TryStrToInt64(const QString &S, int64_t &AValue);
bool TryStrToFloat(const QString &S, double &AValue);

// Texts without regard to case: only the letters a-z and A-Z are folded, like Delphi's.
QString LowerCase(const QString &S);
QString UpperCase(const QString &S);
bool SameText(const QString &S1, const QString &S2);
// Trims blanks and control characters (every character up to U+0020) at both ends.
QString Trim(const QString &S);
// True when ASubText occurs in AText without regard to case (a-z only).
bool ContainsText(const QString &AText, const QString &ASubText);
