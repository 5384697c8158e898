/*
 * Turns pairs of hexadecimal digits into bytes from left to right and returns what was decoded
 * before the first bad pair.
 */
#include "QOR.Crypto.h"

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QByteArray Decrypt(const QByteArray &ACode, const QByteArray &AKey)
{
    Q_UNUSED(AKey);
    QByteArray result;
    for (qsizetype i = 0; i + 1 < ACode.size(); i += 2) {
        const int high = HexDigit(ACode[i]);
        const int low = HexDigit(ACode[i + 1]);
        if (high < 0 || low < 0)
            break;
        // The first digit is the high half: "4f" gives 4 * 16 + 15 = 79.
        result.append(static_cast<char>(high * 16 + low));
    }
    return result;
}
