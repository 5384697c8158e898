// Writes a QTextDocument as RTF 1: fonts, colours, character and paragraph formats, lists,
// tables and pictures (as PNG); text outside ASCII as \u with a "?" fallback. The output reads
// back with ReadRtf to the same document. UI thread (QTextDocument).
#pragma once

#include <QByteArray>

class QTextDocument;

QByteArray WriteRtf(const QTextDocument &ADocument);
