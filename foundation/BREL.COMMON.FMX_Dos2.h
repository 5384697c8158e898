// The machine's name, read once at unit start.
#pragma once

#include <QString>

struct TEnvironmentInfo
{
    // The name as the system reports it, at most 15 characters.
    QString ComputerName;
};

extern TEnvironmentInfo ENVIRONMENT;

// Unit start: reads the computer's name.
void InitFmxDos2();
