/*
 * Gives the message client its name tables, topic forms, tag list and the texts it may log. The
 * name functions share one bounds-checked lookup that uses the enumeration value as the table
 * index, so tables and enumerations have to change together. Both topic forms check their parts
 * before formatting and raise on a bad one. Payloads for the log are cut first and masked second,
 * and the masking pattern is written to cope with that cut.
 */
#include "_QOR.Client.Types.h"

#include "DAX.SysUtils.h"
#include "Zel.Logging.h"

#include <QCryptographicHash>
#include <QRegularExpression>

// Indexed by the state's value: STATE_CLIENT_VERIFYING is 11 and finds the twelfth entry. A new
// state needs an entry at the same place here and in the descriptions; a table left too short
// still compiles and ends in null pointers.
const std::array<const char *, QOR_CLIENT_STATE_COUNT> SClientStateNames
    = {"STATE_NULL", "STATE_ABORT", "STATE_RESTORING", "STATE_DISCONNECTED", "STATE_SYSTEM_BOOT",
        "STATE_SYSTEM_CONNECTING", "STATE_SYSTEM_CONNECTED", "STATE_SYSTEM_SUBSCRIBING",
        "STATE_SYSTEM_SUBSCRIBED", "STATE_SYSTEM_READY", "STATE_CLIENT_BOOT",
        "STATE_CLIENT_VERIFYING", "STATE_CLIENT_VERIFIED", "STATE_CLIENT_CONNECTING",
        "STATE_CLIENT_CONNECTED", "STATE_CLIENT_READY", "STATE_APP_BOOT", "STATE_APP_RESETTING",
        "STATE_APP_RESET", "STATE_APP_SUBSCRIBING", "STATE_APP_SUBSCRIBED", "STATE_APP_READY",
        "STATE_CLIENT_UPDATED", "CLIENT_LOGIN_ERROR"};

const std::array<const char *, QOR_CLIENT_STATE_COUNT> SClientStateDescriptions
    = {"NULL", "ABORT", "RESTORING", "DISCONNECTED", "SYSTEM BOOT", "SYSTEM CONNECTING",
        "SYSTEM CONNECTED", "SYSTEM SUBSCRIBING", "SYSTEM SUBSCRIBED", "SYSTEM READY",
        "CLIENT BOOT", "CLIENT VERIFYING", "CLIENT VERIFIED", "CLIENT CONNECTING",
        "CLIENT CONNECTED", "CLIENT READY", "APP BOOT", "APP RESETTING", "APP RESET",
        "APP SUBSCRIBING", "APP SUBSCRIBED", "APP READY", "CLIENT UPDATED", "LOGIN ERROR"};

// The spelling used in messages, paired by position with MESSAGE_TYPE: entry 2 is "login-response"
// here and LoginResponse there. Insert or remove in both at the same index.
const std::array<const char *, 9> MESSAGE_NAME = {"status", "command", "login-response",
    "login-update", "ui-layout", "ui-update", "data-init", "data-set", "data-update"};

const std::array<TQorMessageType, 9> MESSAGE_TYPE
    = {TQorMessageType::Status, TQorMessageType::Command, TQorMessageType::LoginResponse,
        TQorMessageType::LoginUpdate, TQorMessageType::UiLayout, TQorMessageType::UiUpdate,
        TQorMessageType::DataInit, TQorMessageType::DataSet, TQorMessageType::DataUpdate};

const std::array<const char *, 4> QorMessageVersion
    = {"Unknown", "QOR1 (archaic)", "QOR2 (messaging v.1.x)", "QOR3 (messaging v.2)"};

// Indexed by the numeric value of TQorMessageType, unlike MESSAGE_NAME, whose positions have no
// tie to the enumeration.
const std::array<const char *, 17> QorMessageType
    = {"Unknown", "QOR1_Object", "QOR1_Command", "QOR1_Error", "QOR1_Message", "QOR1_Login",
        "QOR1_UiLayout", "QOR1_UiUpdate", "Status", "Command", "Login-Response", "Login-Update",
        "Ui-Layout", "Ui-Update", "Data-Init", "Data-Set", "Data-Update"};

namespace {

template<size_t N>
QString NameAt(const std::array<const char *, N> &ATable, int AIndex)
{
    // Tested while the index is still signed; after the cast a negative value would be a huge one.
    QOR_ASSERT(AIndex >= 0 && AIndex < static_cast<int>(N));
    return QString::fromLatin1(ATable[static_cast<size_t>(AIndex)]);
}

} // namespace

QString TQorClientState_::GetName(TQorClientState AValue)
{
    return NameAt(SClientStateNames, AValue);
}

QString TQorClientState_::GetDescription(TQorClientState AValue)
{
    return NameAt(SClientStateDescriptions, AValue);
}

QString MessageVersionName(TQorMessageVersion AVersion)
{
    return NameAt(QorMessageVersion, static_cast<int>(AVersion));
}

QString MessageTypeName(TQorMessageType AType)
{
    return NameAt(QorMessageType, static_cast<int>(AType));
}

// An empty text passes, and mqtt_client_topic depends on that for its form without an application
// topic.
bool IsTopicLevel(const QString &AText)
{
    for (QChar c : AText) {
        if (c == u'/' || c == u'+' || c == u'#' || c == QChar(0))
            return false;
    }
    return true;
}

namespace {

const QString &CheckedLevel(const QString &AText)
{
    if (!IsTopicLevel(AText))
        RaiseQorError("Invalid topic level: %s", {AText});
    return AText;
}

} // namespace

QString mqtt_client_topic(
    const QString &AUserName, const QString &AAppName, const QString &AAppTopic)
{
    CheckedLevel(AUserName);
    CheckedLevel(AAppName);
    // "#" is let through for this last part alone, where it subscribes to everything below the
    // application; in a user or application name it is refused.
    if (AAppTopic != QLatin1String("#"))
        CheckedLevel(AAppTopic);
    // A separate form, because a trailing "/" would add an empty level and name a different MQTT
    // topic.
    if (AAppTopic.isEmpty())
        return Format("%s/2client/%s", AUserName, AAppName);
    return Format("%s/2client/%s/%s", AUserName, AAppName, AAppTopic);
}

QString mqtt_server_topic(const QString &AUserName, const QString &AAppName)
{
    CheckedLevel(AUserName);
    CheckedLevel(AAppName);
    return Format("%s/2server/%s", AUserName, AAppName);
}

// Names are not made unique. After adding a=1 and A=2, Count() is 2 and Values("a") gives "1", the
// first match.
void TQorTags::Add(const QString &AName, const QString &AValue)
{
    FLines.append({AName, AValue});
}

// A missing tag and a tag with an empty value give the same result; callers that must tell them
// apart have to walk Names().
QString TQorTags::Values(const QString &AName) const
{
    for (const auto &line : FLines) {
        if (TextIndex(AName, {line.first}) == 0)
            return line.second;
    }
    return QString();
}

QStringList TQorTags::Text() const
{
    QStringList result;
    for (const auto &line : FLines)
        result.append(line.first + QLatin1Char('=') + line.second);
    return result;
}

QString PasswordDigest(const QString &APassword)
{
    // The hash is 16 raw bytes and toHex writes two digits for each, so the length is 32 for any
    // password, the empty one included.
    return QString::fromLatin1(
        QCryptographicHash::hash(APassword.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString MaskPasswords(const QString &AJsonText)
{
    // A member name with "password" in it, then its value: a text (escapes included), a text
    // that a cut ends before its closing quote, or any bare scalar.
    static const QRegularExpression member(
        QStringLiteral(
            R"(("(?:[^"\\]|\\.)*password(?:[^"\\]|\\.)*"\s*:\s*)("(?:[^"\\]|\\.)*"|"(?:[^"\\]|\\.)*\\?$|[^,}\]\s]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QString result = AJsonText;
    // The first group puts back the name, the colon and the spaces; the value always becomes a
    // quoted text. {"userPassword": 123} turns into {"userPassword": "***"}, and a cut
    // {"password":"abc into {"password":"***".
    result.replace(member, QStringLiteral("\\1\"***\""));
    return result;
}

// A caller that holds just the head of a payload passes the full size in ATotalBytes. The masking
// is handed over as a function so that it works on the shortened text.
QString LoggedPayload(const QString &AText, qsizetype ATotalBytes)
{
    return LogPayload(AText, ATotalBytes, &MaskPasswords);
}
