#pragma once

// Helpers shared by the message client's source files; not part of its interface.

#include "mqtt/MQTTLogger.h"

#include <QString>

#include <exception>

inline QString ExceptionMessage(const std::exception &AException)
{
    return DescribeException(AException).Message;
}

inline QString ExceptionClass(const std::exception &AException)
{
    return DescribeException(AException).ClassName;
}
