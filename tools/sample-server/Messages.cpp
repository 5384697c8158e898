/*
 * Builds the JSON objects the server publishes, each carrying the protocol version and a message
 * name. Dataset messages take one of two shapes, picked by the dataset's own message text, while a
 * layout is the scenario's object with the protocol members put over it. Nothing here keeps state
 * or reports an error: a call works on its arguments and returns a new object.
 */
#include "Messages.h"

#include "Wire.h"

#include <QDateTime>
#include <QJsonArray>

namespace sample_server {

namespace {

QJsonObject message(const QString &name)
{
    return {{QStringLiteral("ver"), ProtocolVersion}, {QStringLiteral("message"), name}};
}

// Rows become members of one object, keyed by record number: {"recno":7,"values":["a"]} turns into
// "7":["a"]. A repeated recno would replace the earlier row, and QJsonObject sorts its keys as
// text, so "10" comes before "2" and the row order is lost.
QJsonObject dataInit(const ScenarioDataset &dataset)
{
    QJsonObject result = message(QStringLiteral("data-init"));
    QJsonArray fields;
    for (const QString &field : dataset.fields)
        fields.append(QJsonObject {{QStringLiteral("name"), field}});
    QJsonObject data;
    for (const QJsonValue &row : dataset.rows) {
        const QJsonObject fieldsOfRow = row.toObject();
        data.insert(QString::number(fieldsOfRow.value(QStringLiteral("recno")).toInteger()),
            fieldsOfRow.value(QStringLiteral("values")));
    }
    result.insert(QStringLiteral("datasource"), dataset.name);
    result.insert(QStringLiteral("fields"), fields);
    result.insert(QStringLiteral("data"), data);
    return result;
}

QJsonObject dataSet(const ScenarioDataset &dataset)
{
    QJsonObject result = message(QStringLiteral("data-set"));
    result.insert(QStringLiteral("datasource"), dataset.name);
    result.insert(QStringLiteral("fields"), QJsonArray::fromStringList(dataset.fields));
    result.insert(QStringLiteral("data"), dataset.rows);
    result.insert(QStringLiteral("cdtTo"),
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return result;
}

} // namespace

QJsonObject loginAccepted(const QList<const ScenarioApp *> &apps)
{
    QJsonArray list;
    for (const ScenarioApp *app : apps) {
        list.append(QJsonObject {{QStringLiteral("name"), app->name},
            {QStringLiteral("screens"), QJsonArray::fromStringList(app->screens)}});
    }
    QJsonObject result = message(QStringLiteral("login-response"));
    result.insert(QStringLiteral("result"), QStringLiteral("OK"));
    result.insert(QStringLiteral("AppScreens"), list);
    return result;
}

QJsonObject loginRefused(const QString &details)
{
    QJsonObject result = message(QStringLiteral("login-response"));
    result.insert(QStringLiteral("result"), QStringLiteral("FAILURE"));
    result.insert(QStringLiteral("details"), details);
    return result;
}

QJsonObject uiLayout(const ScenarioApp &app, const QJsonObject &tags)
{
    // Works on a copy, so the scenario's layout stays as loaded. A "ver" or "message" in the
    // layout is overwritten, but its own "tags" survive when the caller passes none.
    QJsonObject result = app.layout;
    result.insert(QStringLiteral("ver"), ProtocolVersion);
    result.insert(QStringLiteral("message"), QStringLiteral("ui-layout"));
    if (!result.contains(QStringLiteral("forms")))
        result.insert(QStringLiteral("forms"), QJsonArray {});
    if (!result.contains(QStringLiteral("objects")))
        result.insert(QStringLiteral("objects"), QJsonArray {});
    if (!tags.isEmpty())
        result.insert(QStringLiteral("tags"), tags);
    return result;
}

QJsonObject datasetMessage(const ScenarioDataset &dataset)
{
    // Any text other than "data-init" gives the "data-set" shape.
    return dataset.message == QLatin1String("data-init") ? dataInit(dataset) : dataSet(dataset);
}

QJsonObject withVersion(QJsonObject message)
{
    // A version the scenario wrote itself is kept, even when it differs from ProtocolVersion.
    if (!message.contains(QStringLiteral("ver")))
        message.insert(QStringLiteral("ver"), ProtocolVersion);
    return message;
}

} // namespace sample_server
