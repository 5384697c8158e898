// The message client's vocabulary: its connection states with their names, the names of the
// inbound message kinds and generations, the topic forms, the tags of a UI message and the
// texts it derives from outside data before they reach a log line.
#pragma once

#include "QOR.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <utility>

enum TQorClientState : int32_t {
    STATE_NULL,
    STATE_ABORT,
    STATE_RESTORING,
    STATE_DISCONNECTED,
    STATE_SYSTEM_BOOT,
    STATE_SYSTEM_CONNECTING,
    STATE_SYSTEM_CONNECTED,
    STATE_SYSTEM_SUBSCRIBING,
    STATE_SYSTEM_SUBSCRIBED,
    STATE_SYSTEM_READY,
    STATE_CLIENT_BOOT,
    STATE_CLIENT_VERIFYING,
    STATE_CLIENT_VERIFIED,
    STATE_CLIENT_CONNECTING,
    STATE_CLIENT_CONNECTED,
    STATE_CLIENT_READY,
    STATE_APP_BOOT,
    STATE_APP_RESETTING,
    STATE_APP_RESET,
    STATE_APP_SUBSCRIBING,
    STATE_APP_SUBSCRIBED,
    STATE_APP_READY,
    STATE_CLIENT_UPDATED,
    STATE_CLIENT_LOGIN_ERROR,
};
constexpr int QOR_CLIENT_STATE_COUNT = 24;

// What the main window shows, and what the state machine's log lines say.
extern const std::array<const char *, QOR_CLIENT_STATE_COUNT> SClientStateNames;
extern const std::array<const char *, QOR_CLIENT_STATE_COUNT> SClientStateDescriptions;

struct TQorClientState_
{
    static QString GetName(TQorClientState AValue);
    static QString GetDescription(TQorClientState AValue);
};

// The "message" names of the inbound kinds and the kind of each (parallel tables).
extern const std::array<const char *, 9> MESSAGE_NAME;
extern const std::array<TQorMessageType, 9> MESSAGE_TYPE;
// Names of the generations and of the kinds for trace lines.
extern const std::array<const char *, 4> QorMessageVersion;
extern const std::array<const char *, 17> QorMessageType;

QString MessageVersionName(TQorMessageVersion AVersion);
QString MessageTypeName(TQorMessageType AType);

// A user or application name taken into a topic must stay one level of it: no "/", no
// wildcard ("+", "#") and no NUL. The topic forms raise EQorError "Invalid topic level: ..."
// for any other text, so that no name can widen a subscription or redirect a publication.
bool IsTopicLevel(const QString &AText);

// "<user>/2client/<app>/<topic>", or "<user>/2client/<app>" for an empty topic: to the station.
// ATopic is one level or "#" (everything below the application).
QString mqtt_client_topic(
    const QString &AUserName, const QString &AAppName, const QString &AAppTopic);
// "<user>/2server/<app>": to the server.
QString mqtt_server_topic(const QString &AUserName, const QString &AAppName);

// The fixed user of the login exchange and the application part of its topics.
inline constexpr QLatin1String SYSTEM_USER("sysuser");
inline constexpr QLatin1String LOGIN_APP("login");

// The tags of the UI message being handled: name=value lines in the object's key order;
// names compare without regard to case.
class TQorTags
{
public:
    void Add(const QString &AName, const QString &AValue);
    int Count() const { return static_cast<int>(FLines.size()); }
    const QString &Names(int AIndex) const { return FLines.at(AIndex).first; }
    const QString &ValueFromIndex(int AIndex) const { return FLines.at(AIndex).second; }
    // The value of the first line named AName; empty when there is none.
    QString Values(const QString &AName) const;
    // "name=value" per line.
    QStringList Text() const;

private:
    QList<std::pair<QString, QString>> FLines;
};

// The 32 lower-case hexadecimal digits of the MD5 digest of the UTF-8 bytes of APassword.
QString PasswordDigest(const QString &APassword);

// A JSON text as it may be logged: the value of every member whose name contains "password"
// (without regard to case) replaced by "***".
QString MaskPasswords(const QString &AJsonText);
// A payload as log lines show it: cut to its first 2 KB with its total size (LogPayload), and
// the passwords in what is left masked.
QString LoggedPayload(const QString &AText, qsizetype ATotalBytes = -1);
