// Fixture of the controls that show server files: the control model's fixture with RUX_IO
// started on a cache folder in a temporary directory, bound to user "ann" and application
// "demo", and a local file server as the files' base URL. Resource loaders still running at the
// end are stopped before RUX_IO goes.
#pragma once

#include "ControlsFixture.h"
#include "LocalHttpServer.h"
#include "RUX.IO.h"
#include "RUX.Resources.h"
#include "http/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

class CachedResourcesTest : public ControlsTest
{
protected:
    static void SetUpTestSuite() { InitHttp(); }
    void SetUp() override
    {
        ControlsTest::SetUp();
        InitRuxIO();
        RUX_IO->SetRoot(Root.path() + "/cache", Server.BaseUrl());
        RUX_IO->BindTo("ann", "demo");
    }
    void TearDown() override
    {
        DoneResourceLoaders();
        DoneRuxIO();
        ControlsTest::TearDown();
    }

    // Puts AData into the cache as the local copy of the server file AName.
    static void Cache(const QString &AName, const QByteArray &AData)
    {
        const QString path = RUX_IO->PathOf(AName);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AData);
    }

    TLocalHttpServer Server;
    QTemporaryDir Root;
};
