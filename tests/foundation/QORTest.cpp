#include "QOR.h"

#include <gtest/gtest.h>

TEST(Errors, RaiseQorErrorFormatsOnlyWithArguments)
{
    try {
        RaiseQorError("100% sure");
    } catch (const EQorError &e) {
        EXPECT_EQ(e.Message(), "100% sure");
    }
    try {
        RaiseQorError("value %d", {3});
    } catch (const EQorError &e) {
        EXPECT_EQ(e.Message(), "value 3");
    }
}

TEST(Errors, AssertionNamesUnitAndLine)
{
    try {
        QOR_ASSERT(1 + 1 == 3);
        FAIL() << "no exception";
    } catch (const EQorAssertion &e) {
        EXPECT_TRUE(e.Message().contains("QORTest.cpp, line ")) << e.what();
        EXPECT_TRUE(e.Message().contains("1 + 1 == 3")) << e.what();
    }
}
