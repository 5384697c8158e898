/*
 * Supplies the host name and a machine id in one fixed form. The system's id is preferred; if
 * FormatMachineId rejects it, the id kept in the fallback file is tried, and finally a random one
 * is generated and stored, so later calls return the same id.
 */
#include "DeviceInfo.h"

#include "files/AtomicFile.h"
#include "rtl/SysUtils.h"

#include <QFile>
#include <QSysInfo>
#include <QUuid>

#include <cctype>

namespace {

bool IsHexDigits(const QByteArray &S)
{
    // isxdigit is undefined for negative values, hence the cast.
    for (char c : S)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return !S.isEmpty();
}

QString ReadKeptId(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // A missing or malformed file gives an empty text, which makes the caller generate an id and
    // replace the file.
    return FormatMachineId(file.readAll().trimmed());
}

QString GenerateKeptId(const QString &AFileName)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    WriteFileAtomically(AFileName, id.toLatin1() + '\n');
    return id;
}

} // namespace

QString MachineName()
{
    return QSysInfo::machineHostName();
}

QString FormatMachineId(const QByteArray &ARaw)
{
    const QByteArray raw = ARaw.trimmed().toLower();
    QByteArray digits;
    // 36 is 32 digits plus four dashes. A dash anywhere else leaves fewer than 32 digits and fails
    // the size check.
    if (raw.size() == 36) {
        for (int dash : {8, 13, 18, 23})
            if (raw[dash] != '-')
                return QString();
        digits = QByteArray(raw).replace('-', "");
    } else {
        digits = raw;
    }
    if (digits.size() != 32 || !IsHexDigits(digits))
        return QString();
    const QByteArray grouped = digits.left(8) + '-' + digits.mid(8, 4) + '-' + digits.mid(12, 4)
        + '-' + digits.mid(16, 4) + '-' + digits.mid(20);
    return QString::fromLatin1(grouped);
}

QString MachineUniqueIdFrom(const QByteArray &ARaw, const QString &AFallbackFile)
{
    const QString id = FormatMachineId(ARaw);
    if (!id.isEmpty())
        return id;
    const QString kept = ReadKeptId(AFallbackFile);
    return kept.isEmpty() ? GenerateKeptId(AFallbackFile) : kept;
}

QString MachineUniqueId(const QString &AFallbackFile)
{
    return MachineUniqueIdFrom(QSysInfo::machineUniqueId(), AFallbackFile);
}
