/*
 * Checks error formatting, assertion messages, the screen type table, the choice of screens for a
 * station and a few fixed message numbers. The screen tests build on each other: single names and
 * sizes first, then hand-picked selections, then a sweep over sets of screens that ties
 * IsKosherApp to SelectAppScreens. Screen sets are compared through their bit masks.
 */
#include "QOR.h"

#include <gtest/gtest.h>

TEST(Errors, RaiseQorErrorFormatsOnlyWithArguments)
{
    try {
        // With no argument list the message is not run through formatting, so a lone percent sign
        // is kept.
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
        // The number after "line " is left out of the comparison, so moving this test within the
        // file does not break it. The failed expression must appear as written.
        EXPECT_TRUE(e.Message().contains("QORTest.cpp, line ")) << e.what();
        EXPECT_TRUE(e.Message().contains("1 + 1 == 3")) << e.what();
    }
}

TEST(ScreenTypes, NamesAndSizes)
{
    const QList<std::pair<QString, TQorScreenType>> names = {
        {"Desktop", Screen_Desktop},
        {"desktop4k", Screen_Desktop4K},
        {"DESKTOP4K", Screen_Desktop4K},
        {"Desktop4K", Screen_Desktop4K},
        {"phonept", Screen_PhonePt},
        {"PhoneLs", Screen_PhoneLs},
        {"TABLETPT", Screen_TabletPt},
        {"tabletLS", Screen_TabletLs},
        {"PrinterA4", Screen_PrinterA4},
    };
    for (const auto &[name, type] : names) {
        EXPECT_EQ(TQorScreenType_::Create(name), type) << name.toStdString();
        // Several spellings lead to one type, for example "desktop4k" and "DESKTOP4K", while
        // GetName returns a single spelling; hence the comparison ignores case.
        EXPECT_TRUE(SameText(TQorScreenType_::GetName(type), name));
    }
    // Case is ignored but spaces are not: an inner or trailing blank makes a name invalid, and so
    // does a mere beginning such as "Phone". The error repeats the text unchanged.
    for (const QString bad : {"Desktop 4K", "", "Phone", "Desktop4K ", "ſcreen"}) {
        try {
            TQorScreenType_::Create(bad);
            ADD_FAILURE() << bad.toStdString();
        } catch (const EQorError &e) {
            EXPECT_EQ(e.Message(), "Invalid screen type: " + bad);
        }
    }
    EXPECT_EQ(TQorScreenType_::GetWidth(Screen_TabletPt), 1528);
    EXPECT_EQ(TQorScreenType_::GetHeight(Screen_TabletLs), 1536);
    EXPECT_EQ(TQorScreenType_::GetHeight(Screen_Desktop), 1000);
    EXPECT_EQ(TQorScreenType_::GetHeight(Screen_Desktop4K), 2000);
    EXPECT_EQ(TQorScreenType_::GetWidth(Screen_PrinterA4), 2480);
}

TEST(ScreenTypes, SelectAppScreens)
{
    using S = TQorScreenTypes;
    struct Case
    {
        S offered;
        TQorScreenType station;
        S expected;
    };
    // The station's own type does not have to be offered: a desktop application runs on a 4K,
    // tablet or printer station. A phone-only application gets nothing on a desktop. On a
    // landscape phone both phone layouts are kept and the desktop one is dropped.
    const QList<Case> cases = {
        {{Screen_Desktop, Screen_Desktop4K}, Screen_Desktop4K, {Screen_Desktop4K}},
        {{Screen_Desktop}, Screen_Desktop4K, {Screen_Desktop}},
        {{Screen_PhonePt}, Screen_Desktop4K, {}},
        {{Screen_PhonePt, Screen_TabletLs}, Screen_TabletPt, {Screen_TabletLs}},
        {{Screen_PhoneLs}, Screen_TabletLs, {Screen_PhoneLs}},
        {{Screen_Desktop}, Screen_TabletLs, {Screen_Desktop}},
        {{Screen_PhonePt}, Screen_Desktop, {}},
        {{Screen_Desktop, Screen_PhonePt}, Screen_Desktop, {Screen_Desktop}},
        {{Screen_Desktop, Screen_PrinterA4}, Screen_PrinterA4, {Screen_PrinterA4}},
        {{Screen_Desktop}, Screen_PrinterA4, {Screen_Desktop}},
        {{Screen_PhonePt, Screen_PhoneLs, Screen_Desktop}, Screen_PhoneLs,
            {Screen_PhonePt, Screen_PhoneLs}},
        {{Screen_Desktop, Screen_TabletLs}, Screen_PhonePt, {Screen_Desktop}},
        {{}, Screen_Desktop, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SelectAppScreens(c.offered, c.station).Bits(), c.expected.Bits())
            << c.offered.Bits() << " on " << c.station;
}

TEST(ScreenTypes, KosherAppsAlwaysGetAScreen)
{
    EXPECT_FALSE(IsKosherApp({Screen_Desktop4K}, Screen_Desktop));
    EXPECT_TRUE(IsKosherApp({Screen_Desktop4K}, Screen_Desktop4K));
    for (int station = 0; station < QOR_SCREEN_TYPE_COUNT; ++station) {
        const auto type = static_cast<TQorScreenType>(station);
        // The range test relies on the phone and tablet enumerators standing next to each other; a
        // new type placed between them would count as one of them.
        const bool phoneOrTablet = type >= Screen_PhonePt && type <= Screen_TabletLs;
        EXPECT_EQ(IsKosherApp({Screen_PhonePt}, type), phoneOrTablet) << station;
        // Every application a station lists gets a non-empty set of screens there.
        for (uint64_t bits = 1; bits < 128; ++bits) {
            // Bits 1 to 127 are all the non-empty combinations of the seven lowest screen bits. A
            // further screen type needs a higher limit to be covered.
            const auto offered = TQorScreenTypes::FromBits(bits);
            if (IsKosherApp(offered, type)) {
                EXPECT_FALSE(SelectAppScreens(offered, type).IsEmpty()) << bits << " " << station;
            }
            // Holds for refused applications as well: nothing may be selected that was not
            // offered, so the set difference must be empty.
            EXPECT_EQ((SelectAppScreens(offered, type) - offered).Bits(), 0u);
        }
    }
}

TEST(MessageTypes, VersionSignatures)
{
    // These numbers are fixed values, so renumbering the enumerators makes this test fail.
    EXPECT_EQ(VersionSignature(TQorMessageVersion::QOR3), 3);
    EXPECT_EQ(VersionSignature(TQorMessageVersion::Unknown), 0);
    EXPECT_EQ(static_cast<int>(TQorMessageType::DataUpdate), 16);
}
