// Decoding of a password given in hexadecimal on the command line.
#pragma once

#include <QByteArray>

// The bytes whose hexadecimal digits ACode holds, two per byte (either case). An odd last digit
// is ignored; decoding stops at the first pair that is not two hexadecimal digits. AKey takes
// no part.
QByteArray Decrypt(const QByteArray &ACode, const QByteArray &AKey);
