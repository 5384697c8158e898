// A compact text picture of a QTextDocument for tests: one line per paragraph with its
// alignment, indents and list, then its runs with their formats; tables cell by cell. Two
// documents that look alike give the same dump.
#pragma once

#include <QString>

class QTextDocument;

QString DumpDocument(const QTextDocument &ADocument);
