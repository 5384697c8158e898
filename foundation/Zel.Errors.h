// Raising an error of a given class with a formatted message.
#pragma once

#include "rtl/SysUtils.h"

#include <type_traits>

// Raises a new E (any descendant of Exception) whose message is AMessage formatted with
// AParams: __raise<EQorError>("Bad value %d", {3}).
template<typename E>
requires std::is_base_of_v<Exception, E>
[[noreturn]] void __raise(const QString &AMessage, FormatArgs AParams)
{
    throw E(FormatList(AMessage, AParams));
}
