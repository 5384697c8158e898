// The lexical layer of RTF: groups, control words with their parameters, control symbols, hex
// escapes, runs of text bytes and the raw bytes of \bin. QtCore only; never reads past the
// input, whatever it holds.
#pragma once

#include "rtl/SysUtils.h"

#include <QByteArray>

#include <cstdint>

// Errors of the RTF reader (bad structure, too deep a nesting).
class ERtfError : public Exception
{
public:
    using Exception::Exception;
};

struct TRtfToken
{
    enum TKind { End, GroupStart, GroupEnd, Word, Symbol, Hex, Text, Binary };

    TKind Kind = End;
    // The control word's letters, or the control symbol's one character.
    QByteArray Name;
    bool HasParam = false;
    int32_t Param = 0;
    // The bytes of a text run or of \bin data; the value of \'hh in Byte.
    QByteArray Data;
    uint8_t Byte = 0;

    bool Is(const char *AWord) const { return Kind == Word && Name == AWord; }
};

class TRtfTokenizer
{
public:
    explicit TRtfTokenizer(const QByteArray &AData)
        : FData(AData)
    { }

    // The next token; End once the input is used up. Line ends outside \bin are dropped (they
    // carry no meaning in RTF), except "\" before a line end, which is a paragraph mark.
    TRtfToken Next();

private:
    const QByteArray &FData;
    qsizetype FPos = 0;
    // Bytes of \bin data that the next token hands out.
    int64_t FBinaryPending = -1;

    TRtfToken ReadControl();
    TRtfToken ReadText();
};
