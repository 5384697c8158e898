/*
 * Maps server file names such as "app:img/a.png" to a path in the local cache and to a URL on the
 * file server. SetRoot must come first, since the other steps build on its two roots, and BindTo
 * then sets the user and application that two of the three spaces need. PathOf and URLOf both
 * decode the name through DecodeFileNameEx, then put the folder or URL base of its space in front.
 * Names that fail to decode give an empty result, whereas an unbound space throws.
 */
#include "RUX.IO.h"

#include "QOR.h"
#include "files/PrivateFolders.h"

#include <QStringList>
#include <QUrl>

std::unique_ptr<_RUX_IO> RUX_IO;
bool _RUX_IO::FExists = false;

namespace {

const QChar Slash = QLatin1Char('/');

bool IsControl(QChar C)
{
    return C.unicode() < 0x20 || C.unicode() == 0x7F;
}

// An empty text stays empty, since URLOf takes an empty remote root to mean that no file server is
// configured.
QString WithTrailingSlash(const QString &S)
{
    return (S.isEmpty() || S.endsWith(Slash)) ? S : S + Slash;
}

// A user or application name becomes a folder and a URL segment: it must stay one segment.
void CheckBindName(const QString &AName, const char *APattern)
{
    // "." would name the parent folder itself. ".." is refused anywhere, even inside "a..b". An
    // empty name passes, as BindTo uses it to unbind.
    bool valid = AName != QLatin1String(".") && !AName.contains(QLatin1String(".."));
    // Either slash would split the name into two segments; "+" and "#" are wildcards in MQTT
    // topics.
    for (QChar c : AName)
        if (c == Slash || c == QLatin1Char('\\') || c == QLatin1Char('+') || c == QLatin1Char('#')
            || IsControl(c))
            valid = false;
    if (!valid)
        throw EQorError(QLatin1String(APattern), {AName});
}

void MakeFolder(const QString &APath)
{
    if (!ForcePrivateDirectories(APath))
        throw EQorError("Cannot create folder %s", {APath});
}

QString EncodeSegment(const QString &ASegment)
{
    // Encodes "/" as well, so the result stays a single segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(ASegment));
}

QString EncodePath(const QString &APath)
{
    // Split before encoding so that the separators survive: "a b/c" becomes "a%20b/c". Empty
    // segments are kept, and with them a leading slash.
    QStringList segments = APath.split(Slash);
    for (QString &segment : segments)
        segment = EncodeSegment(segment);
    return segments.join(Slash);
}

bool HasTwoDotSegment(const QString &AName)
{
    // Backslashes count as separators here, so "a\..\b" is caught. Only a whole segment matches;
    // "a..b" passes, unlike in CheckBindName.
    const QStringList segments = QString(AName).replace(QLatin1Char('\\'), Slash).split(Slash);
    return segments.contains(QLatin1String(".."));
}

bool HasForbiddenChar(const QString &AName)
{
    // The colon is in the set, so a second one is refused: "app:a:b" leaves the name "a:b" after
    // its prefix.
    static const QString forbidden = QStringLiteral("\":*?|<>");
    for (QChar c : AName)
        if (forbidden.contains(c) || IsControl(c))
            return true;
    return false;
}

} // namespace

_RUX_IO::_RUX_IO()
{
    // The throw comes before the flag is changed, so the instance already living is unaffected.
    if (FExists)
        throw Exception("There can be only one _RUX_IO");
    FExists = true;
}

_RUX_IO::~_RUX_IO()
{
    FExists = false;
}

void _RUX_IO::SetRoot(const QString &ALocalPath, const QString &ARemoteURL)
{
    // Both roots are set before any folder is made, because GetLocalPath builds on FLocalRoot.
    // Binding to empty names creates nothing, and the system space needs no binding.
    FLocalRoot = WithTrailingSlash(ALocalPath);
    FRemoteRoot = WithTrailingSlash(ARemoteURL);
    BindTo(QString(), QString());
    MakeFolder(GetLocalPath(fsSystem));
}

void _RUX_IO::BindTo(const QString &AUserName, const QString &AAppID)
{
    // Both names are checked before either is stored, so a bad application name keeps the old user
    // bound too.
    CheckUserName(AUserName);
    CheckAppName(AAppID);
    FUserName = AUserName;
    FAppName = AAppID;
    // The private folder lies below user and application, so a user alone creates none.
    if (!FUserName.isEmpty() && !FAppName.isEmpty())
        MakeFolder(GetLocalPath(fsPrivate));
    if (!FAppName.isEmpty())
        MakeFolder(GetLocalPath(fsApplication));
}

QString _RUX_IO::GetLocalPath(TRuxFileSpace AFileSpace) const
{
    switch (AFileSpace) {
    case fsSystem:
        return FLocalRoot + QLatin1String("sys/");
    case fsApplication:
        if (FAppName.isEmpty())
            throw Exception("Cannot bind app:filename when application is not set");
        return FLocalRoot + QLatin1String("app/") + FAppName + Slash;
    case fsPrivate:
        if (FUserName.isEmpty())
            throw Exception("Cannot bind a filename when username is not set");
        if (FAppName.isEmpty())
            throw Exception("Cannot bind a filename when application is not set");
        // User "ann" with application "notes" gives "usr/ann/notes/" below the cache. The remote
        // counterpart begins with "private/" instead, and only there are the names
        // percent-encoded.
        return FLocalRoot + QLatin1String("usr/") + FUserName + Slash + FAppName + Slash;
    }
    // Each enumerator returns or throws above, so only a value outside the enumeration gets here.
    QOR_ASSERT(false);
}

QString _RUX_IO::GetRemotePath(TRuxFileSpace AFileSpace) const
{
    switch (AFileSpace) {
    case fsSystem:
        return FRemoteRoot + QLatin1String("sys/");
    case fsApplication:
        if (FAppName.isEmpty())
            throw Exception("Cannot bind app:filename when application is not set");
        return FRemoteRoot + QLatin1String("app/") + EncodeSegment(FAppName) + Slash;
    case fsPrivate:
        if (FUserName.isEmpty())
            throw Exception("Cannot bind a filename when username is not set");
        if (FAppName.isEmpty())
            throw Exception("Cannot bind a filename when application is not set");
        return FRemoteRoot + QLatin1String("private/") + EncodeSegment(FUserName) + Slash
            + EncodeSegment(FAppName) + Slash;
    }
    QOR_ASSERT(false);
}

QString _RUX_IO::PathOf(const QString &AFileName) const
{
    TRuxFileSpace space;
    QString name;
    if (AFileName.isEmpty() || !DecodeFileName(AFileName, space, name))
        return QString();
    // The folder already ends in "/", so "sys:/a" and "sys:a" give the same path. One slash is
    // removed, not a whole run of them.
    if (name.startsWith(Slash))
        name.remove(0, 1);
    return GetLocalPath(space) + name;
}

QString _RUX_IO::URLOf(const QString &AFileName) const
{
    TRuxFileSpace space;
    QString name;
    if (FRemoteRoot.isEmpty() || !DecodeFileName(AFileName, space, name))
        return QString();
    // The name keeps its leading slash here, so "/a" yields a double slash after the base.
    return GetRemotePath(space) + EncodePath(name);
}

bool _RUX_IO::DecodeFileName(const QString &AValue, TRuxFileSpace &AFileSpace, QString &AFileName)
{
    return DecodeFileNameEx(AValue, Slash, AFileSpace, AFileName);
}

bool _RUX_IO::DecodeFileNameEx(
    const QString &AValue, QChar ADelim, TRuxFileSpace &AFileSpace, QString &AFileName)
{
    const qsizetype colon = AValue.indexOf(QLatin1Char(':'));
    // A name without a colon belongs to the private space. Any other prefix is refused, so a drive
    // path such as "C:\a" does not decode.
    TRuxFileSpace space = fsPrivate;
    QString name = AValue;
    if (colon >= 0) {
        const QString prefix = AValue.left(colon);
        if (SameText(prefix, QStringLiteral("sys")))
            space = fsSystem;
        else if (SameText(prefix, QStringLiteral("app")))
            space = fsApplication;
        else if (SameText(prefix, QStringLiteral("private")))
            space = fsPrivate;
        else
            return false;
        name = AValue.mid(colon + 1);
    }
    // Must precede the replacement below: the ".." test splits at "/" and "\" and would miss
    // segments already joined by another ADelim.
    if (HasForbiddenChar(name) || HasTwoDotSegment(name))
        return false;
    name.replace(QLatin1Char('\\'), ADelim).replace(Slash, ADelim);
    // The outputs are set only on success. For "app:img\a.png" with "/" they become fsApplication
    // and "img/a.png".
    AFileSpace = space;
    AFileName = name;
    return true;
}

void CheckUserName(const QString &AUserName)
{
    CheckBindName(AUserName, "Invalid user name: %s");
}

void CheckAppName(const QString &AAppName)
{
    CheckBindName(AAppName, "Invalid application name: %s");
}

void InitRuxIO()
{
    // While an instance lives, the constructor throws before the assignment, so RUX_IO keeps the
    // existing one.
    RUX_IO = std::make_unique<_RUX_IO>();
}

void DoneRuxIO()
{
    RUX_IO.reset();
}
