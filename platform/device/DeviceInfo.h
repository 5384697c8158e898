// The machine's identity: its host name and its unique id.
#pragma once

#include <QByteArray>
#include <QString>

// The machine's name as the network knows it.
QString MachineName();

// A machine id as 36 lower-case characters in the groups 8-4-4-4-12: from 32 hexadecimal
// digits, or from an id already grouped that way. Empty for anything else.
QString FormatMachineId(const QByteArray &ARaw);

// The machine id in the groups 8-4-4-4-12, from ARaw (normally QSysInfo::machineUniqueId()).
// When ARaw is not a usable id, the id kept in AFallbackFile is used; a fresh random id is
// generated and stored there the first time. Raises Exception "Cannot write <file>" when the
// generated id cannot be kept.
QString MachineUniqueIdFrom(const QByteArray &ARaw, const QString &AFallbackFile);
QString MachineUniqueId(const QString &AFallbackFile);
