/*
 * Builds and splits the topics exchanged with the station, and turns JSON values, digests and
 * screen-type names into the forms used on the wire. The functions keep no state between calls
 * apart from one constant list of names. Parsing a topic relies on the same level test that is
 * offered for checking single names.
 */
#include "Wire.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace sample_server {

// Joins the parts as given, without checking them: "ann", "shop" and "x" give
// "ann/2client/shop/x".
QString clientTopic(const QString &user, const QString &app, const QString &subtopic)
{
    return user + QStringLiteral("/2client/") + app + QLatin1Char('/') + subtopic;
}

QString serverTopic(const QString &user, const QString &app)
{
    return user + QStringLiteral("/2server/") + app;
}

bool isTopicLevel(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#')
            || c == QChar(0))
            return false;
    }
    return true;
}

// Leaves out untouched when it returns false.
bool parseServerTopic(const QString &topic, ServerTopic &out)
{
    const QStringList levels = topic.split(QLatin1Char('/'));
    if (levels.size() != 3 || levels[1] != QLatin1String("2server"))
        return false;
    // split keeps empty parts, so "/2server/shop" also has three levels and is turned down only
    // here.
    if (!isTopicLevel(levels[0]) || !isTopicLevel(levels[2]))
        return false;
    out = {levels[0], levels[2]};
    return true;
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A QJsonDocument holds just an object or an array at its top, so other values need the detour
// through a list: the number 5 becomes "[5]", then "5".
QByteArray compactJson(const QJsonValue &value)
{
    if (value.isObject())
        return compactJson(value.toObject());
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A bare value: wrap it in a list and take the list's brackets off again.
    QByteArray text = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

QByteArray md5Hex(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
}

// Two empty digests don't match, so an absent digest never equals another absent one.
bool sameDigest(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) {
            return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        };
        // XOR is 0 for equal characters, and OR keeps any difference found so far. The loop has no
        // early exit, which keeps its time independent of the position of a mismatch.
        diff |= fold(a[i]) ^ fold(b[i]);
    }
    return diff == 0;
}

// Works on its own copy and descends through arrays and objects; the argument stays unchanged.
QJsonValue maskSecrets(const QJsonValue &value)
{
    if (value.isArray()) {
        QJsonArray list;
        for (const QJsonValue &item : value.toArray())
            list.append(maskSecrets(item));
        return list;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The whole value is replaced whatever its type, so an object or array under this key
        // isn't descended into.
        if (it.key().compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
            it.value() = QStringLiteral("***");
        else
            it.value() = maskSecrets(it.value());
    }
    return object;
}

const QStringList &screenTypeNames()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList names = {QStringLiteral("Desktop"), QStringLiteral("Desktop4K"),
        QStringLiteral("PhonePt"), QStringLiteral("PhoneLs"), QStringLiteral("TabletPt"),
        QStringLiteral("TabletLs"), QStringLiteral("PrinterA4")};
    return names;
}

bool isScreenTypeName(const QString &name)
{
    return screenTypeNames().contains(name, Qt::CaseInsensitive);
}

} // namespace sample_server
