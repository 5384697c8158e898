// Small helpers of the wire protocol the station speaks: topic forms, the compact JSON text,
// the password digest and the masking of secrets in recorded payloads.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace sample_server {

// The protocol generation this server speaks.
inline constexpr int ProtocolVersion = 3;

inline const QString SystemUser = QStringLiteral("sysuser");
inline const QString LoginApp = QStringLiteral("login");

// "%s/2client/%s/%s": messages to the station.
QString clientTopic(const QString &user, const QString &app, const QString &subtopic);
// "%s/2server/%s": what the station sends.
QString serverTopic(const QString &user, const QString &app);

// A user, application, device or screen name that can stand as one topic level: not empty,
// and free of the level separator, the wildcards and NUL.
bool isTopicLevel(const QString &text);

struct ServerTopic
{
    QString user, app;
};
// Splits "<user>/2server/<app>"; false for any other form.
bool parseServerTopic(const QString &topic, ServerTopic &out);

QByteArray compactJson(const QJsonObject &object);
QByteArray compactJson(const QJsonValue &value);

// 32 lower-case hexadecimal digits of the MD5 digest of the text's UTF-8 bytes.
QByteArray md5Hex(const QString &text);
// Compares two hexadecimal digests without regard to case, in time independent of where they
// differ.
bool sameDigest(const QByteArray &a, const QByteArray &b);

// A copy with every member named "password" (without regard to case), at any depth, replaced
// by "***".
QJsonValue maskSecrets(const QJsonValue &value);

// The seven screen-type names the station knows.
const QStringList &screenTypeNames();
bool isScreenTypeName(const QString &name);

} // namespace sample_server
