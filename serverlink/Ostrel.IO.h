// The station's own folders below its fixed root, the names of its configuration files, the
// server settings of "ostrel.config" and the reading and writing of configuration entries.
#pragma once

#include "rtl/DateUtils.h"

#include <QString>

#include <cstdint>
#include <memory>

// The station's fixed root, ending in "/": the folder named by QOR_ROOT, otherwise "qor/" in
// the user's data folder ($XDG_DATA_HOME, normally ~/.local/share).
QString QorRootDir();

// The settings of "ostrel.config", section "server". None has a built-in value, none is ever
// logged. "password" and "uploadkey" may be stored protected (see protect/ProtectedText.h).
struct TServerSettings
{
    // "broker": "host[:port]" over plain TCP (port 1883), or "mqtts://host[:port]" over TLS 1.2
    // or later with the system's certificate authorities and host-name checks (port 8883).
    QString BrokerHost;
    uint16_t BrokerPort = 1883;
    bool BrokerTLS = false;
    // "brokerca": a file of extra certificate authorities for a private broker (PEM).
    QString BrokerCaFile;
    // "maxdownload": the largest file a download takes, in megabytes (256 unless given).
    int64_t MaxDownloadSize = 256ll * 1024 * 1024;
    QString SystemPassword; // "password": the system user's password
    QString FilesBaseURL; // "files": the file server's base URL, ending in "/"
    QString UploadKey; // "uploadkey": shared with the upload script
};

class _OSTREL_IO
{
public:
    // Raises Exception "There can be only one _OSTREL_IO" while another instance lives.
    explicit _OSTREL_IO(const QString &ARootDir = QorRootDir());
    ~_OSTREL_IO();
    _OSTREL_IO(const _OSTREL_IO &) = delete;
    _OSTREL_IO &operator=(const _OSTREL_IO &) = delete;

    // Creates the own root, cache, data and logs folders; raises EQorError
    // "Cannot create folder %s".
    void MakeFolders();
    // Reads the section "server" of the configuration file. A malformed broker address, file
    // server URL or download limit raises EQorError; a protected value that cannot be opened
    // too.
    void LoadServerSettings();

    const QString &Root() const { return FQorRootDir; }
    const QString &OwnRoot() const { return FOwnRootDir; }
    const QString &Cache() const { return FDirCache; }
    const QString &Data() const { return FDirData; }
    const QString &Logs() const { return FDirLogs; }
    QString AppData() const { return GetAppDataFile(); }
    QString Config() const { return GetConfigFile(); }
    QString DownloadsBase() const { return GetDownloadsBase(); }
    // The key file of the protected texts, and the file that keeps a generated machine id.
    QString KeyFile() const { return FDirData + QLatin1String("ostrel.key"); }
    QString DeviceIdFile() const { return FDirData + QLatin1String("device.id"); }
    const TServerSettings &Server() const { return FServer; }

    // AFileName with every "<timestamp>" (without regard to case) replaced by the local time
    // as "yyyy-mm-dd hh-nn-ss".
    QString Expand(const QString &AFileName) const;
    QString PathOf(const QString &AFileName) const { return FOwnRootDir + Expand(AFileName); }
    QString LogOf(const QString &AFileName) const { return FDirLogs + Expand(AFileName); }
    QString GetAppDataFile() const { return PathOf(QStringLiteral("ostrel.ini")); }
    QString GetConfigFile() const { return PathOf(QStringLiteral("ostrel.config")); }
    // The base handed to RUX_IO: the file server's base URL.
    QString GetDownloadsBase() const { return FServer.FilesBaseURL; }

    // The clock behind "<timestamp>"; tests set a fixed one.
    void SetClock(TClock AClock) { FClock = std::move(AClock); }

private:
    static bool FExists;

    QString FQorRootDir;
    QString FOwnRootDir;
    QString FDirCache;
    QString FDirData;
    QString FDirLogs;
    TServerSettings FServer;
    TClock FClock = SystemClock();
};

// The process-wide instance, between InitOstrelIO and DoneOstrelIO.
extern std::unique_ptr<_OSTREL_IO> OSTREL_IO;

// Unit start, after InitRuxIO: builds OSTREL_IO, makes its folders (private to the user),
// reads the server settings (the download limit becomes the HTTP client's default) and sets
// RUX_IO's roots (which creates the cache's system folder).
void InitOstrelIO();
void DoneOstrelIO();

// Configuration entries; each call opens the file anew. A reader returns whether the key
// exists and then sets AValue. The integer form converts strictly (EConvertError); the on/off
// form reads "0", "no", "off", "false" and "1", "yes", "on", "true" without regard to case,
// leaves AValue and returns False for an empty value, and raises EConvertError
// "Invalid on/off value: %s" for any other text.
bool ReadEntry(
    const QString &AFileName, const QString &ASection, const QString &AIdent, QString &AValue);
bool ReadEntry(
    const QString &AFileName, const QString &ASection, const QString &AIdent, int32_t &AValue);
bool ReadEntry(
    const QString &AFileName, const QString &ASection, const QString &AIdent, bool &AValue);
// Writes a text, or a Boolean as "1" / "0"; the file is rewritten only when the value changes.
void WriteEntry(const QString &AFileName, const QString &ASection, const QString &AIdent,
    const QString &AValue);
void WriteEntry(
    const QString &AFileName, const QString &ASection, const QString &AIdent, const char *AValue);
void WriteEntry(
    const QString &AFileName, const QString &ASection, const QString &AIdent, bool AValue);

// The on/off words; False (AValue unchanged) for an empty text; EConvertError otherwise.
bool ParseOnOff(const QString &AText, bool &AValue);
