// Server files as resources of controls: a file already in the local cache is handed to its
// control at once; a missing one is fetched by a short-lived loader thread, saved into the
// cache and handed to the control on the UI thread. A failed download leaves a ".log" text
// file beside the cache path. Nothing expires: a cached file is used until the cache goes,
// unless its control cannot use it (empty, cut short, not the format its name says): then it
// is removed and fetched once more, and its error ends nothing else.
// Downloads are bounded: at most DefaultMaxResourceLoaders run at once (the others wait in
// order), each is limited to the HTTP client's body size limit and stall time-out.
#pragma once

#include "RUX.Classes.h"
#include "rtl/DateUtils.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

// How a downloaded resource reaches its control (always on the UI thread).
class IResourcyRuxControl
{
public:
    virtual ~IResourcyRuxControl() = default;
    virtual void OnResourceAvailable(int32_t AResourceID, const QString &AFileName) = 0;
    // A download ended without the file: the server's status code, 0 when no answer came.
    // Controls that must tell "no such file" from other failures override it.
    virtual void OnResourceFailed(int32_t, int32_t) { }
};

// One download of a missing resource on a loader thread. The threads are kept in a
// process-wide list so that the finalisation can stop and join them; each ends by itself when
// no download waits.
class TResourceLoaderThread
{
public:
    // Creates the folder of ALocalFileName with its missing parents (EQorError when that fails:
    // no thread runs) and starts the download. AContext dies with the control: once it is gone,
    // the file is still saved but AOwner is not called.
    static void Create(IResourcyRuxControl *AOwner, QObject *AContext, int32_t AResourceID,
        const QString &AURL, const QString &ALocalFileName);
};

inline constexpr int DefaultMaxResourceLoaders = 8;

// The loaders whose download has not ended yet, waiting ones included.
int RunningResourceLoaders();
// The loader threads that exist now (at most the limit below).
int ResourceLoaderThreads();
// How many downloads may run at once (at least 1); tests lower it.
void SetMaxResourceLoaders(int ACount);
// The clock that dates the report of a refused file; an empty one is the system clock.
void SetResourceLoaderClock(TClock AClock);

// Unit finalisation: aborts the downloads in progress, drops the waiting ones (their controls
// get no call) and waits for the threads. Call before the log goes. New loaders may start
// again afterwards.
void DoneResourceLoaders();

// A positioned control with server files: RequestResource applies the cache rule and the file
// arrives through OnResourceAvailable.
class TResourcyRuxControl : public TPositionedRuxControl, public IResourcyRuxControl
{
public:
    void OnResourceAvailable(int32_t AResourceID, const QString &AFileName) override = 0;
    // A file of the control has been uploaded; nothing calls it here.
    virtual void OnResourceUploaded(int32_t AResourceID, const QString &AFileName);

    // The cache path and the URL of a server file name, then the cache rule.
    void RequestResource(int32_t AResourceID, const QString &AFileName);
    // A file at ALocalFileName is handed over at once; otherwise, with a local path, a loader
    // fetches it; without one nothing happens.
    void RequestResource(int32_t AResourceID, const QString &AURL, const QString &ALocalFileName);
};

// The same for controls whose view has a graphics font (the image button).
class TGraphicsTextyResourcyTMSControl : public TGraphicsTextyTMSControl, public IResourcyRuxControl
{
public:
    void OnResourceAvailable(int32_t AResourceID, const QString &AFileName) override = 0;

    void RequestResource(int32_t AResourceID, const QString &AFileName);
    void RequestResource(int32_t AResourceID, const QString &AURL, const QString &ALocalFileName);
};
