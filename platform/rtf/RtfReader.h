// Reads RTF into a QTextDocument: fonts with their character sets, colours, character and
// paragraph formats, lists, tables, PNG and JPEG pictures and the shown text of fields.
// Destinations it does not know are skipped. UI thread (QTextDocument). Errors raise
// ERtfError; what it repaired on the way comes back as warnings.
#pragma once

#include "RtfTokenizer.h"

#include <QByteArray>
#include <QStringList>

class QTextDocument;

// Groups nested deeper than this are refused.
inline constexpr int RTF_MAX_NESTING = 512;
// Table rows wider than this put the rest of their cells into the last one.
inline constexpr int RTF_MAX_COLUMNS = 64;

struct TRtfReadResult
{
    QStringList Warnings;
};

// Replaces the content of ADocument with the RTF in AData. The document is built with undo
// off; afterwards its undo stack is empty and it is marked unmodified. Input that does not
// begin with "{\rtf" is taken as plain UTF-8 text.
TRtfReadResult ReadRtf(const QByteArray &AData, QTextDocument &ADocument);
