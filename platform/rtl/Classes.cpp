/*
 * Throws the list index error with the index in its message.
 */
#include "rtl/Classes.h"

void RaiseListIndexError(int64_t AIndex)
{
    throw EListError(Format("List index out of bounds (%d)", AIndex));
}
