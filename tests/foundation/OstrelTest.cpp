/*
 * Checks the state names, the QOR_IO pointer around start and finalisation, the error-raising
 * helpers and the version texts. The state and error cases are plain calls whose results or
 * exceptions are compared at once. The version case works on globals: each setting call replaces
 * what the previous one stored, so its steps depend on their order.
 */
#include "Ostrel.h"
#include "DAX.SysUtils.h"
#include "Zel.Errors.h"
#include "Zel.SysUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(OstrelState, Names)
{
    EXPECT_EQ(TOstrelState_::GetName(Ostrel_State_Disconnected), "Ostrel_State_Disconnected");
    EXPECT_EQ(TOstrelState_::GetName(Ostrel_State_Usr_LoggingIn), "Ostrel_State_Usr_LoggingIn");
    EXPECT_EQ(TOstrelState_::GetName(Ostrel_State_App_Active), "Ostrel_State_App_Active");
    EXPECT_EQ(TOstrelState_::GetName(Ostrel_State_Update), "Ostrel_State_Udate");
}

TEST(OstrelState, QorIOIsEmptyAfterStartAndFinalisation)
{
    InitOstrel();
    // QOR_IO is read through load() and has to be null both while the library is started and after
    // DoneOstrel; InitOstrel alone does not fill it.
    EXPECT_EQ(QOR_IO.load(), nullptr);
    DoneOstrel();
    EXPECT_EQ(QOR_IO.load(), nullptr);
}

TEST(Errors, FamilyFormatsOnlyWithArguments)
{
    try {
        // Without arguments the text is taken literally, so the percent sign survives instead of
        // starting a placeholder.
        RaiseOstrelError("50% done");
    } catch (const EOstrelError &e) {
        EXPECT_EQ(e.Message(), "50% done");
    }
    try {
        // Raised by the same helper as above but caught as EQorError, so handlers for that wider
        // kind receive Ostrel errors too.
        RaiseOstrelError("stage %d of %s", {2, "login"});
    } catch (const EQorError &e) {
        EXPECT_EQ(e.Message(), "stage 2 of login");
    }
    try {
        __raise<ExceptionEx>("bound %d", {7});
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "bound 7");
    }
    EXPECT_THROW(__raise<EQorAbort>("Invalid message version", {}), EQorAbort);
    EXPECT_EQ(ExceptionEx("x %s", {"y"}).Message(), "x y");
    // The text does not fit %d, so formatting fails first and its EConvertError comes out in place
    // of the Ostrel error.
    EXPECT_THROW(RaiseOstrelError("%d", {"text"}), EConvertError);
}

TEST(Version, TextsFollowTheFileVersion)
{
    SetVersionInformation({2, 5, 0, 17}, {2, 5, 0, 17});
    EXPECT_EQ(APP_VERSION_STR, "2.5.0");
    EXPECT_EQ(APP_BUILD_STR, "17");
    SetVersionInformation({0, 5, 1, 2}, {1, 0, 0, 0});
    EXPECT_EQ(APP_VERSION_STR, "");
    EXPECT_EQ(APP_BUILD_STR, "");
    EXPECT_EQ(PRODUCT_VERSION.Major, 1);
    // Puts the build's own version numbers back over the values set above. Adding 0 to a macro
    // below keeps the argument valid even if the macro expands to nothing, which then counts as 0.
    LoadVersionInformation();
    EXPECT_EQ(APP_VERSION_STR,
        Format("%d.%d.%d", QOR_VERSION_MAJOR + 0, QOR_VERSION_MINOR + 0, QOR_VERSION_PATCH + 0));
    EXPECT_EQ(FILE_VERSION.Build, QOR_VERSION_TWEAK + 0);
}

} // namespace
