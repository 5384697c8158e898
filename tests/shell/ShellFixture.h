// A station for shell tests: a temporary QOR_ROOT with the log, RUX_IO, OSTREL_IO and the
// environment started on a fixed screen, and the style resources registered. Configuration
// files can be written before Start(); nothing touches the real home folder.
#pragma once

#include "LogCapture.h"
#include "Ostrel.Environment.h"
#include "Ostrel.IO.h"
#include "RUX.IO.h"
#include "UI.Shared.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

class ShellFixture : public ::testing::Test
{
protected:
    ShellFixture()
    {
        FSavedRoot = qgetenv("QOR_ROOT");
        qputenv("QOR_ROOT", FRoot.path().toUtf8());
        QDir().mkpath(OwnRoot());
        InitUIShared();
    }
    ~ShellFixture() override
    {
        DoneUIShared();
        DoneOstrelEnvironment();
        DoneOstrelIO();
        DoneRuxIO();
        FLog.reset();
        if (FSavedRoot.isNull())
            qunsetenv("QOR_ROOT");
        else
            qputenv("QOR_ROOT", FSavedRoot);
    }

    QString OwnRoot() const { return FRoot.path() + "/ostrel/"; }
    void WriteFile(const QString &AName, const QByteArray &AContent)
    {
        QFile file(OwnRoot() + AName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContent);
    }
    QByteArray ReadFile(const QString &AName) const
    {
        QFile file(OwnRoot() + AName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

    QTemporaryDir FRoot;
    QByteArray FSavedRoot;
    std::optional<TLogCapture> FLog;
};
