// Server file names and where they live: the three file spaces ("sys:", "app:", "private:" or
// no prefix), their folders in the local cache and their URLs on the file server. The station
// binds it to the logged-in user and the chosen application.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

enum TRuxFileSpace : int32_t { fsPrivate = 0, fsApplication = 1, fsSystem = 2 };

class _RUX_IO
{
public:
    // Raises Exception "There can be only one _RUX_IO" while another instance lives.
    _RUX_IO();
    ~_RUX_IO();
    _RUX_IO(const _RUX_IO &) = delete;
    _RUX_IO &operator=(const _RUX_IO &) = delete;

    // The cache folder (a "/" is added when missing) and the file server's base URL (likewise;
    // may be empty when no file server is configured). Unbinds and creates the system folder.
    void SetRoot(const QString &ALocalPath, const QString &ARemoteURL);
    // Binds user and application (either may be empty) and creates the private folder (with a
    // user) and the application folder (with an application). Names with "/", "\", "..", "+",
    // "#", control characters, or "." alone raise EQorError "Invalid user name: %s" /
    // "Invalid application name: %s" before any folder is made.
    void BindTo(const QString &AUserName, const QString &AAppID);

    const QString &UserName() const { return FUserName; }
    const QString &AppName() const { return FAppName; }
    const QString &LocalRoot() const { return FLocalRoot; }
    const QString &RemoteRoot() const { return FRemoteRoot; }

    // The local folder and the URL base of a file space, both ending in "/". Raise Exception
    // "Cannot bind ..." for a space whose user or application is not bound.
    QString GetLocalPath(TRuxFileSpace AFileSpace) const;
    QString GetRemotePath(TRuxFileSpace AFileSpace) const;
    QString LocalPath(TRuxFileSpace AFileSpace) const { return GetLocalPath(AFileSpace); }
    QString RemotePath(TRuxFileSpace AFileSpace) const { return GetRemotePath(AFileSpace); }

    // The cache path of a server file name; empty for an empty name or one that does not
    // decode. A leading delimiter of the name is dropped.
    QString PathOf(const QString &AFileName) const;
    // The URL of a server file name, every path segment percent-encoded; empty when the name
    // does not decode or no file server is configured. A leading delimiter is kept.
    QString URLOf(const QString &AFileName) const;

    // Splits a server file name into its space and its name with "/" (DecodeFileName) or
    // ADelim between folders. False for an unknown prefix, for any of " : * ? | < > or a
    // control character in the name, and for a ".." path segment.
    static bool DecodeFileName(
        const QString &AValue, TRuxFileSpace &AFileSpace, QString &AFileName);
    static bool DecodeFileNameEx(
        const QString &AValue, QChar ADelim, TRuxFileSpace &AFileSpace, QString &AFileName);

private:
    static bool FExists;

    QString FUserName;
    QString FAppName;
    QString FLocalRoot;
    QString FRemoteRoot;
};

// A user or application name that becomes a folder, a URL segment or a topic level: raise
// EQorError "Invalid user name: %s" / "Invalid application name: %s" for "/", "\", "..", "+",
// "#", control characters or "." alone. Empty names pass.
void CheckUserName(const QString &AUserName);
void CheckAppName(const QString &AAppName);

// The process-wide instance, between InitRuxIO and DoneRuxIO.
extern std::unique_ptr<_RUX_IO> RUX_IO;

void InitRuxIO();
void DoneRuxIO();
