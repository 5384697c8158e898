/*
 * Works out the station's folder paths, loads its server settings and reads or writes single ini
 * entries. The constructor only derives paths; MakeFolders and LoadServerSettings then touch the
 * disk, and InitOstrelIO runs them in that order before it passes the results to the HTTP client
 * and RUX_IO. Each Parse helper checks one setting's text and fills its part of a TServerSettings,
 * or throws EQorError. The entry functions stand apart from the instance: they take a file name
 * and go through the QString forms of ReadEntry and WriteEntry.
 */
#include "Ostrel.IO.h"

#include "QOR.h"
#include "RUX.IO.h"
#include "files/PrivateFolders.h"
#include "http/HttpClient.h"
#include "ini/IniFile.h"
#include "protect/ProtectedText.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

std::unique_ptr<_OSTREL_IO> OSTREL_IO;
bool _OSTREL_IO::FExists = false;

namespace {

constexpr QLatin1String TimestampTag("<timestamp>");

// An empty text becomes "/", unlike the helper of the same name in RUX.IO.cpp, which leaves it
// empty.
QString WithTrailingSlash(const QString &S)
{
    return S.endsWith(QLatin1Char('/')) ? S : S + QLatin1Char('/');
}

void ParseBroker(const QString &AValue, TServerSettings &AServer)
{
    const QString secure = QStringLiteral("mqtts://");
    const bool tls = SameText(AValue.left(secure.size()), secure);
    QString host = tls ? AValue.mid(secure.size()) : AValue;
    QString port;
    if (host.startsWith(QLatin1Char('['))) { // [IPv6 address]:port
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            throw EQorError("Invalid broker address: %s", {AValue});
        const QString rest = host.mid(close + 1);
        // In "[::1]:8884" close is 4, so the three characters from index 1 are the host and rest
        // is ":8884". The brackets are not part of the stored host.
        host = host.mid(1, close - 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            throw EQorError("Invalid broker address: %s", {AValue});
        port = rest.mid(1);
        if (rest.isEmpty())
            port.clear();
    } else if (host.count(QLatin1Char(':')) == 1) {
        // Exactly one colon separates a port. With more and no brackets, as in "fe80::1", the
        // whole text stays the host and the default port applies.
        port = host.section(QLatin1Char(':'), 1);
        host = host.section(QLatin1Char(':'), 0, 0);
    }
    // "host:" leaves port empty, so only the trailing colon shows that a port was begun. Without
    // this test the default port would be taken silently.
    bool hasPort = AValue.endsWith(QLatin1Char(':')) || !port.isEmpty();
    // Holds the default port and is overwritten only when hasPort is true.
    int64_t number = tls ? 8883 : 1883;
    if (host.isEmpty() || host.contains(QLatin1Char(' ')) || host.contains(QLatin1Char('/'))
        || (hasPort && (!TryStrToInt64(port, number) || number < 1 || number > 65535)))
        throw EQorError("Invalid broker address: %s", {AValue});
    // Set only after every check has passed, so a refused address leaves AServer as it was.
    AServer.BrokerHost = host;
    AServer.BrokerPort = uint16_t(number);
    AServer.BrokerTLS = tls;
}

void ParseDownloadLimit(const QString &AValue, TServerSettings &AServer)
{
    int64_t megabytes = 0;
    if (!TryStrToInt64(AValue, megabytes) || megabytes < 1 || megabytes > 1024 * 1024)
        throw EQorError("Invalid download limit: %s", {AValue});
    // The upper bound of 1024 * 1024 megabytes gives 2^40 bytes, which fits int64_t. A value of
    // 256 becomes 268435456.
    AServer.MaxDownloadSize = megabytes * 1024 * 1024;
}

void ParseFilesBase(const QString &AValue, TServerSettings &AServer)
{
    const QUrl url(AValue, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw EQorError("Invalid file server address: %s", {AValue});
    // Stores the text as configured, not QUrl's form of it. The closing slash matters because
    // "upload.php" and "sys/" are appended directly.
    AServer.FilesBaseURL = WithTrailingSlash(AValue);
}

QString ReadSecret(const TIniFile &AIni, const QString &AKey, const QString &AKeyFile)
{
    const QString stored = AIni.ReadString(QStringLiteral("server"), AKey);
    QString plain;
    // The error names the key alone, so neither the stored nor the opened value reaches a message.
    if (!UnprotectText(stored, AKeyFile, plain))
        throw EQorError("Cannot open the protected value of [server] %s", {AKey});
    return plain;
}

} // namespace

QString QorRootDir()
{
    // An empty QOR_ROOT counts as unset. A relative one is resolved against the current directory,
    // and since cleanPath drops a closing slash, it is added again afterwards.
    QString root = qEnvironmentVariable("QOR_ROOT");
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QLatin1String("/qor");
    return WithTrailingSlash(QDir::cleanPath(QDir(root).absolutePath()));
}

_OSTREL_IO::_OSTREL_IO(const QString &ARootDir)
{
    // Tested before the flag is set. A constructor that throws runs no destructor, so a refused
    // second instance leaves the flag of the living one alone.
    if (FExists)
        throw Exception("There can be only one _OSTREL_IO");
    FExists = true;
    FQorRootDir = WithTrailingSlash(ARootDir);
    FOwnRootDir = FQorRootDir + QLatin1String("ostrel/");
    FDirCache = FOwnRootDir + QLatin1String("cache/");
    FDirData = FOwnRootDir + QLatin1String("data/");
    FDirLogs = FOwnRootDir + QLatin1String("logs/");
}

_OSTREL_IO::~_OSTREL_IO()
{
    FExists = false;
}

void _OSTREL_IO::MakeFolders()
{
    // The own root comes first, so the other three folders find their parent already made.
    for (const QString &folder : {FOwnRootDir, FDirCache, FDirData, FDirLogs})
        if (!ForcePrivateDirectories(folder))
            throw EQorError("Cannot create folder %s", {folder});
}

void _OSTREL_IO::LoadServerSettings()
{
    const TIniFile ini(GetConfigFile());
    const QString section = QStringLiteral("server");
    // Filled locally and copied to FServer at the very end, so a throw on the way keeps the
    // previous settings whole. A key with an empty text skips its parser and leaves the default of
    // TServerSettings.
    TServerSettings server;
    const QString broker = ini.ReadString(section, QStringLiteral("broker"));
    if (!broker.isEmpty())
        ParseBroker(broker, server);
    const QString files = ini.ReadString(section, QStringLiteral("files"));
    if (!files.isEmpty())
        ParseFilesBase(files, server);
    server.BrokerCaFile = ini.ReadString(section, QStringLiteral("brokerca"));
    const QString limit = ini.ReadString(section, QStringLiteral("maxdownload"));
    if (!limit.isEmpty())
        ParseDownloadLimit(limit, server);
    server.SystemPassword = ReadSecret(ini, QStringLiteral("password"), KeyFile());
    server.UploadKey = ReadSecret(ini, QStringLiteral("uploadkey"), KeyFile());
    FServer = server;
}

QString _OSTREL_IO::Expand(const QString &AFileName) const
{
    // The tag is searched in the folded copy but the text is cut from AFileName, so LowerCase must
    // keep the length for positions to fit both.
    const QString folded = LowerCase(AFileName);
    if (!folded.contains(TimestampTag))
        return AFileName;
    // Read once, so several tags in one name get the same time.
    const QString stamp = FormatDateTime(QStringLiteral("yyyy-mm-dd hh-nn-ss"), FClock());
    QString result;
    qsizetype from = 0;
    // For "a<timestamp>b" at is 1 and from becomes 12, as the tag has 11 characters; the part left
    // after the loop is "b".
    for (qsizetype at = folded.indexOf(TimestampTag); at >= 0;
         at = folded.indexOf(TimestampTag, from)) {
        result += AFileName.mid(from, at - from) + stamp;
        from = at + TimestampTag.size();
    }
    return result + AFileName.mid(from);
}

void InitOstrelIO()
{
    QOR_ASSERT(RUX_IO != nullptr);
    // Held locally until every step has succeeded. If one throws, the instance is destroyed,
    // FExists is cleared and OSTREL_IO is not touched, so a later call can try again.
    auto io = std::make_unique<_OSTREL_IO>();
    io->MakeFolders();
    io->LoadServerSettings();
    // This and the next line use FServer and so must follow LoadServerSettings; earlier they would
    // pass on the built-in limit and an empty base URL.
    SetDefaultMaxBodySize(io->Server().MaxDownloadSize);
    RUX_IO->SetRoot(io->Cache(), io->GetDownloadsBase());
    OSTREL_IO = std::move(io);
}

void DoneOstrelIO()
{
    // The destructor clears FExists, which lets InitOstrelIO build a new instance.
    OSTREL_IO.reset();
}

bool ParseOnOff(const QString &AText, bool &AValue)
{
    static const QStringList offWords = {"0", "no", "off", "false"};
    static const QStringList onWords = {"1", "yes", "on", "true"};
    // An empty text means "not set", so a caller can preset AValue with its default and ignore the
    // result.
    if (AText.isEmpty())
        return false;
    const QString word = LowerCase(AText);
    if (offWords.contains(word))
        AValue = false;
    else if (onWords.contains(word))
        AValue = true;
    else
        throw EConvertError(Format("Invalid on/off value: %s", AText));
    return true;
}

bool ReadEntry(
    const QString &AFileName, const QString &ASection, const QString &AIdent, QString &AValue)
{
    return TIniFile(AFileName).ReadValue(ASection, AIdent, AValue);
}

bool ReadEntry(
    const QString &AFileName, const QString &ASection, const QString &AIdent, int32_t &AValue)
{
    QString text;
    if (!ReadEntry(AFileName, ASection, AIdent, text))
        return false;
    // When the conversion throws, the assignment does not happen and AValue keeps its value.
    AValue = StrToInt(text);
    return true;
}

bool ReadEntry(
    const QString &AFileName, const QString &ASection, const QString &AIdent, bool &AValue)
{
    QString text;
    // A missing key stops at the first operand. False therefore stands for both a missing key and
    // an empty value, and AValue is unchanged in either case.
    return ReadEntry(AFileName, ASection, AIdent, text) && ParseOnOff(text, AValue);
}

void WriteEntry(
    const QString &AFileName, const QString &ASection, const QString &AIdent, const QString &AValue)
{
    TIniFile ini(AFileName);
    if (ini.WriteString(ASection, AIdent, AValue))
        ini.UpdateFile();
}

void WriteEntry(
    const QString &AFileName, const QString &ASection, const QString &AIdent, const char *AValue)
{
    // This overload keeps string literals away from the bool form: C++ prefers the built-in
    // pointer-to-bool conversion over building a QString, so "no" would otherwise be written as
    // "1".
    WriteEntry(AFileName, ASection, AIdent, QString::fromUtf8(AValue));
}

void WriteEntry(
    const QString &AFileName, const QString &ASection, const QString &AIdent, bool AValue)
{
    // Both texts are among the words ParseOnOff accepts, so the Boolean ReadEntry gets back what
    // was written.
    WriteEntry(AFileName, ASection, AIdent, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}
