// A station for shell tests: a temporary QOR_ROOT with the log, RUX_IO, OSTREL_IO and the
// environment started on a fixed screen, and the style resources registered. Configuration
// files can be written before Start(); nothing touches the real home folder.
#pragma once

#include "LogCapture.h"
#include "Ostrel.Environment.h"
#include "Ostrel.IO.h"
#include "RUX.IO.h"
#include "TempStationRoot.h"
#include "UI.Shared.h"

#include <gtest/gtest.h>

#include <optional>

class ShellFixture : public ::testing::Test, protected TTempStationRoot
{
protected:
    ShellFixture() { InitUIShared(); }
    ~ShellFixture() override
    {
        DoneUIShared();
        DoneOstrelEnvironment();
        DoneOstrelIO();
        DoneRuxIO();
        FLog.reset();
    }

    // Starts the units on a screen of ASize with the switches AArgs.
    void Start(const QStringList &AArgs = {}, QSizeF ASize = QSizeF(1920, 1080))
    {
        FLog.emplace();
        InitRuxIO();
        InitOstrelIO();
        InitOstrelEnvironment(AArgs,
            std::make_unique<TFixedScreenService>(ASize, 1.0f, TScreenOrientation::Landscape));
    }
    QStringList LogLines() const { return FLog ? FLog->Lines() : QStringList(); }

    std::optional<TLogCapture> FLog;
};
