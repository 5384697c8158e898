/*
 * Keeps the first fifteen characters of the host name in ENVIRONMENT.
 */
#include "BREL.COMMON.FMX_Dos2.h"

#include <QSysInfo>

TEnvironmentInfo ENVIRONMENT;

void InitFmxDos2()
{
    ENVIRONMENT.ComputerName = QSysInfo::machineHostName().left(15);
}
