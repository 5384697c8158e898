// A station root in a temporary folder: QOR_ROOT points at it while the object lives and is
// restored afterwards, so no test touches the real home folder. Fixtures derive from it next
// to ::testing::Test; their destructors stop the units before the root goes.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class TTempStationRoot
{
public:
    TTempStationRoot()
    {
        FSavedRoot = qgetenv("QOR_ROOT");
        qputenv("QOR_ROOT", FRoot.path().toUtf8());
        QDir().mkpath(OwnRoot());
    }
    ~TTempStationRoot()
    {
        if (FSavedRoot.isNull())
            qunsetenv("QOR_ROOT");
        else
            qputenv("QOR_ROOT", FSavedRoot);
    }
    TTempStationRoot(const TTempStationRoot &) = delete;
    TTempStationRoot &operator=(const TTempStationRoot &) = delete;

    // The station's own folder below the root.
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

    QTemporaryDir FRoot;

private:
    QByteArray FSavedRoot;
};
