// The list index error of the run-time library's growable lists.
#pragma once

#include "rtl/SysUtils.h"

// Raised by an index outside 0..Count - 1 of a list or a map.
class EListError : public Exception
{
public:
    using Exception::Exception;
};

// Raises EListError "List index out of bounds (<index>)".
[[noreturn]] void RaiseListIndexError(int64_t AIndex);
