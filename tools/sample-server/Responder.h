// The application server's side of the protocol, free of any transport: it takes one
// publication that arrived on a server topic ("<user>/2server/<app>"), records its events and
// returns what the server publishes in answer. MqttLink carries both ways.
#pragma once

#include "Scenario.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>

namespace sample_server {

class EventRecorder;

struct Publication
{
    QString topic;
    QByteArray payload;
};

using Diagnostics = std::function<void(const QString &line)>;

class Responder
{
public:
    Responder(const Scenario &scenario, EventRecorder &recorder, Diagnostics diagnostics);

    QList<Publication> handle(const QString &topic, const QByteArray &payload);

private:
    void handleEvent(const QString &topic, const QJsonObject &event, QList<Publication> &out);
    void handleLogin(const QJsonObject &event, QList<Publication> &out);
    void handleAppEvent(const QString &user, const QString &appName, const QJsonObject &event,
        QList<Publication> &out);
    void answerDataRequest(const ScenarioApp &app, const QString &topic, const QJsonObject &event,
        QList<Publication> &out);
    void react(const ScenarioApp &app, const QString &topic, const QJsonObject &event,
        QList<Publication> &out);
    QString replyTopic(const QString &user, const ScenarioApp &app, const QJsonObject &event) const;
    // The server's own copy of a dataset's rows, changed by what the stations report.
    ScenarioDataset &liveDataset(const ScenarioApp &app, const ScenarioDataset &dataset);
    void applyChanges(const ScenarioApp &app, const QString &topic, const QJsonObject &event,
        QList<Publication> &out);

    const Scenario &FScenario;
    EventRecorder &FRecorder;
    Diagnostics FDiagnostics;
    QHash<QString, ScenarioDataset> FLiveDatasets;
};

} // namespace sample_server
