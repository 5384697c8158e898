// A station root in a temporary folder (QOR_ROOT) whose server settings name a local file
// server that takes uploads with the key "k3y". Start starts RUX_IO, OSTREL_IO and the shared
// uploader on it, Stop stops them again; fixtures of controls that upload derive from it next
// to their test fixture.
#pragma once

#include "KOV.DataTransfer.h"
#include "LocalHttpServer.h"
#include "Ostrel.IO.h"
#include "RUX.IO.h"
#include "TempStationRoot.h"
#include "http/HttpClient.h"

#include <memory>

class TUploadStation : public TTempStationRoot
{
public:
    // AFilesPath: the server's path that the settings name as the files' base URL ("up/").
    void StartUploads(const QString &AFilesPath)
    {
        InitHttp();
        Server.SetUploadKey("k3y");
        WriteFile("ostrel.config",
            "[server]\nfiles=" + Server.Url(AFilesPath).toUtf8() + "\nuploadkey=k3y\n");
        InitRuxIO();
        InitOstrelIO();
        KOV_UPLOADER = std::make_unique<TKovUploader>();
    }
    void StopUploads()
    {
        KOV_UPLOADER.reset();
        DoneOstrelIO();
        DoneRuxIO();
    }

    TLocalHttpServer Server;
};
