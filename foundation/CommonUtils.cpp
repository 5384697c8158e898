/*
 * Sets the numeric category alone; dates and collation keep their locale.
 */
#include "CommonUtils.h"

#include <clocale>

void InitCommonUtils()
{
    std::setlocale(LC_NUMERIC, "C");
}
