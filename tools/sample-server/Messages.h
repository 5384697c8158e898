// The messages the server publishes, in the shapes the station reads.
#pragma once

#include "Scenario.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace sample_server {

// {"ver":3,"message":"login-response","result":"OK","AppScreens":[{"name":..,"screens":[..]}]}
QJsonObject loginAccepted(const QList<const ScenarioApp *> &apps);
// {"ver":3,"message":"login-response","result":"FAILURE","details":..}
QJsonObject loginRefused(const QString &details);
// The application's layout as a "ui-layout" message; tags go back to the requesting station.
QJsonObject uiLayout(const ScenarioApp &app, const QJsonObject &tags);
// The dataset as its "data-set" or "data-init" message.
QJsonObject datasetMessage(const ScenarioDataset &dataset);
// A scenario message with the protocol version filled in when it has none.
QJsonObject withVersion(QJsonObject message);

} // namespace sample_server
