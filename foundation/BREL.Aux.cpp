/*
 * Regroups UUID text and draws random base-36 ids of fixed width.
 */
#include "BREL.Aux.h"

#include "rtl/SysUtils.h"

#include <mutex>
#include <random>

// An 8-4-4-4-12 UUID becomes 8-8-8-8: the hyphens at 13 and 23 go, the latter at 22 by then, and
// one is added at 26.
QString RecodeUUID(const QString &S)
{
    QString result = S;
    if (result.size() >= 14)
        result.remove(13, 1);
    if (result.size() >= 23)
        result.remove(22, 1);
    if (result.size() >= 26)
        result.insert(26, QLatin1Char('-'));
    else
        result.append(QLatin1Char('-'));
    return result;
}

namespace {

int64_t RandomBelow(int64_t ALimit)
{
    static std::mutex lock;
    static std::mt19937_64 generator {std::random_device {}()};
    // The generator is shared, so calls from several threads take turns.
    std::lock_guard<std::mutex> guard(lock);
    return std::uniform_int_distribution<int64_t>(0, ALimit - 1)(generator);
}

int DigitsFor(int64_t ALimit)
{
    int digits = 0;
    // Limit 36 needs one digit, 37 two, 1 none. The 128-bit range cannot overflow near the largest
    // limits, where 36 to the 13th exceeds int64_t.
    for (__int128 range = 1; range < ALimit; range *= 36)
        ++digits;
    return digits;
}

} // namespace

QString GenerateSID(int64_t ALimit)
{
    if (ALimit < 1)
        throw EConvertError(Format("Invalid session id limit: %d", ALimit));
    int64_t value = RandomBelow(ALimit);
    QString result(DigitsFor(ALimit), QLatin1Char('0'));
    // Filled from the right; small values keep their leading zeros.
    for (qsizetype i = result.size() - 1; i >= 0 && value > 0; --i) {
        result[i] = QChar(SID_CHARS[value % 36]);
        value /= 36;
    }
    return result;
}
