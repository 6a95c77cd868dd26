#include "platform/rtl/FloatingPoint.h"

#include <cfenv>
#include <cmath>
#include <gtest/gtest.h>

TEST(FloatingPoint, MaskingUndoesUnmaskedTrapsAndRoundsToNearest)
{
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    fesetround(FE_UPWARD);
    ASSERT_NE(fegetexcept(), 0);

    MaskFloatingPointExceptions();

    EXPECT_EQ(fegetexcept(), 0);
    EXPECT_EQ(fegetround(), FE_TONEAREST);
    // With a trap still armed this division would end the program with SIGFPE.
    volatile double zero = 0.0;
    EXPECT_TRUE(std::isinf(1.0 / zero));
    EXPECT_TRUE(std::isnan(zero / zero));
}
