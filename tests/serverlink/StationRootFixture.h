// A station root in a temporary folder (QOR_ROOT) with RUX_IO and OSTREL_IO started on it.
// Configuration files can be written before the start; nothing touches the real home folder.
#pragma once

#include "Ostrel.IO.h"
#include "RUX.IO.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class StationRootFixture : public ::testing::Test
{
protected:
    StationRootFixture()
    {
        FSavedRoot = qgetenv("QOR_ROOT");
        qputenv("QOR_ROOT", FRoot.path().toUtf8());
        QDir().mkpath(OwnRoot());
    }
    ~StationRootFixture() override
    {
        DoneOstrelIO();
        DoneRuxIO();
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
    void StartIO()
    {
        InitRuxIO();
        InitOstrelIO();
    }

    QTemporaryDir FRoot;
    QByteArray FSavedRoot;
};
