/*
 * Sets trap mask and rounding mode; fedisableexcept is a GNU extension.
 */
#include "platform/rtl/FloatingPoint.h"

#include <cfenv>

void MaskFloatingPointExceptions()
{
    fedisableexcept(FE_ALL_EXCEPT);
    fesetround(FE_TONEAREST);
}
