/*
 * Implements the shell's error raising, state names and the atomic channel pointer.
 */
#include "Ostrel.h"

std::atomic<IQorIO *> QOR_IO {nullptr};

QString TOstrelState_::GetName(TOstrelState AValue)
{
    // A value outside the table makes at() throw std::out_of_range.
    return QLatin1String(NAMES.at(AValue));
}

void RaiseOstrelError(const QString &AMessage)
{
    throw EOstrelError(AMessage);
}

void RaiseOstrelError(const QString &AMessage, FormatArgs AParams)
{
    throw EOstrelError(FormatList(AMessage, AParams));
}

void InitOstrel()
{
    QOR_IO.store(nullptr);
}

void DoneOstrel()
{
    QOR_IO.store(nullptr);
}
