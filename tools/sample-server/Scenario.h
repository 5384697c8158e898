// The scenario the sample server plays: its users, their applications, each application's
// user interface, datasets and scripted reactions to events. Read from a JSON file; the
// format is described in README.md.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace sample_server {

class ScenarioError : public std::runtime_error
{
public:
    explicit ScenarioError(const QString &message)
        : std::runtime_error(message.toStdString())
    { }
};

struct ScenarioUser
{
    QString name;
    QByteArray passwordMd5; // lower-case hexadecimal, as the station sends it
    QStringList apps;
};

struct ScenarioDataset
{
    QString name;
    QString message; // "data-set" or "data-init": how the rows are sent
    QStringList fields;
    QJsonArray rows; // objects {"recno": integer, "values": [one value per field]}
    QString kanban; // the kanban control whose card moves change the rows; empty: none
    QString grid; // the grid control whose cell edits change the rows; empty: none
    QString calendar; // the calendar control whose task edits change the rows; empty: none
};

struct ScenarioReaction
{
    QString event; // the event's handler name; empty: any
    QString object; // the control's name, without regard to case; empty: any
    QJsonArray send; // the messages published in answer
};

struct ScenarioApp
{
    QString name;
    QStringList screens;
    QJsonObject layout; // the body of the "ui-layout" message
    QList<ScenarioDataset> datasets;
    QList<ScenarioReaction> reactions;

    const ScenarioDataset *findDataset(const QString &name) const;
};

struct Scenario
{
    QList<ScenarioUser> users;
    QList<ScenarioApp> apps;

    // Both raise ScenarioError with a text that names the file and the faulty member.
    static Scenario fromFile(const QString &path);
    static Scenario fromJson(const QByteArray &text);

    const ScenarioUser *findUser(const QString &name) const;
    const ScenarioApp *findApp(const QString &name) const;
};

} // namespace sample_server
