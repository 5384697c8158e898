/*
 * Turns one incoming publication into the list of answers to send back. The payload is split into
 * events, each is recorded, then routed by its topic either to the login or to the application it
 * names. Handlers append to one shared output list, so answers keep the order of the events and of
 * the steps within an event. Between calls only the live dataset copies persist: edits change
 * them, and later data requests are answered from them.
 */
#include "Responder.h"

#include "DatasetChanges.h"
#include "EventRecorder.h"
#include "Messages.h"
#include "Wire.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace sample_server {

namespace {

const QString RequestUiEvent = QStringLiteral("RequestUi.sy");
const QString LoginEvent = QStringLiteral("Login");

// Texts from the wire go into diagnostic lines: no control characters there.
QString printable(const QString &text)
{
    // Cuts to 200 characters first, so a huge text from the wire cannot flood a diagnostic line.
    QString result = text.left(200);
    for (QChar &c : result) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return result;
}

QString text(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString();
}

// Answers carry the requesting station's client id in their tags, so that the station knows
// the message answers its own event.
QJsonObject requesterTags(const QJsonObject &event)
{
    const QString client = event.value(QStringLiteral("clientId")).toString();
    if (client.isEmpty())
        return {};
    return {{QStringLiteral("clientId"), client}};
}

// Tags written in the scenario win over the requester's. Without either, the message goes out with
// no "tags" member at all.
QJsonObject answerTo(QJsonObject message, const QJsonObject &event)
{
    const QJsonObject tags = requesterTags(event);
    if (!message.contains(QStringLiteral("tags")) && !tags.isEmpty())
        message.insert(QStringLiteral("tags"), tags);
    return withVersion(message);
}

void publish(const QString &topic, const QJsonObject &message, QList<Publication> &out)
{
    out.append({topic, compactJson(message)});
}

} // namespace

// The scenario and the recorder are held by reference and must outlive this object.
Responder::Responder(const Scenario &scenario, EventRecorder &recorder, Diagnostics diagnostics)
    : FScenario(scenario)
    , FRecorder(recorder)
    , FDiagnostics(std::move(diagnostics))
{ }

QList<Publication> Responder::handle(const QString &topic, const QByteArray &payload)
{
    QList<Publication> out;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    // Bad JSON is recorded raw and answered with nothing.
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        FRecorder.recordInvalid(topic, payload);
        FDiagnostics(QStringLiteral("payload on %1 is no JSON: %2")
                         .arg(printable(topic), error.errorString()));
        return out;
    }
    // The station sends the events of one tick as one JSON array.
    const QJsonArray events
        = document.isArray() ? document.array() : QJsonArray {document.object()};
    // A single object was wrapped into a list of one, so both payload forms take the same path.
    for (const QJsonValue &event : events) {
        // Recorded before any check, so events that are ignored later still show up in the record.
        // An array item that is no object gets this far and no further.
        FRecorder.record(topic, event);
        if (event.isObject())
            handleEvent(topic, event.toObject(), out);
    }
    return out;
}

void Responder::handleEvent(const QString &topic, const QJsonObject &event, QList<Publication> &out)
{
    ServerTopic parts;
    if (!parseServerTopic(topic, parts)) {
        FDiagnostics(QStringLiteral("ignored: %1 is no server topic").arg(printable(topic)));
        return;
    }
    // The system user is split off first because it owns no applications: the ownership test in
    // handleAppEvent would turn every login away.
    if (parts.user == SystemUser) {
        if (parts.app == LoginApp)
            handleLogin(event, out);
        else
            FDiagnostics(QStringLiteral("ignored: the system user only logs in"));
        return;
    }
    handleAppEvent(parts.user, parts.app, event, out);
}

// Needs a usable device before anything else, since the device is part of the topic the answer
// goes to. Without one, even a refusal has nowhere to go, so the request is only reported.
void Responder::handleLogin(const QJsonObject &event, QList<Publication> &out)
{
    if (text(event, QStringLiteral("event")) != LoginEvent) {
        FDiagnostics(QStringLiteral("ignored on the login topic: event \"%1\"")
                         .arg(printable(text(event, QStringLiteral("event")))));
        return;
    }
    const QJsonObject parameters = event.value(QStringLiteral("parameters")).toObject();
    // The requestId inside "parameters" comes first, and the event's own deviceId stands in when
    // it is missing, empty or no text.
    QString device = text(parameters, QStringLiteral("requestId"));
    if (device.isEmpty())
        device = text(event, QStringLiteral("deviceId"));
    if (!isTopicLevel(device)) {
        FDiagnostics(QStringLiteral("login request without a usable requestId: ignored"));
        return;
    }
    const QString name = text(parameters, QStringLiteral("username"));
    // The "password" member is expected to hold the digest already: it is compared with the stored
    // MD5 text and not hashed here.
    const QByteArray digest = text(parameters, QStringLiteral("password")).toLatin1();
    const ScenarioUser *user = FScenario.findUser(name);
    const QString topic = clientTopic(SystemUser, LoginApp, device);
    // An unknown name and a wrong digest get the same answer, so the station cannot tell which was
    // wrong. The diagnostic line does not tell either.
    if (!user || !sameDigest(user->passwordMd5, digest)) {
        FDiagnostics(QStringLiteral("login refused: \"%1\" on device %2")
                         .arg(printable(name), printable(device)));
        publish(topic, loginRefused(QStringLiteral("Wrong username or password")), out);
        return;
    }
    QList<const ScenarioApp *> apps;
    // findApp finds each of these, because loading a scenario refuses a user who names an unknown
    // app. loginAccepted relies on that and reads through the pointers unchecked.
    for (const QString &appName : user->apps)
        apps.append(FScenario.findApp(appName));
    FDiagnostics(QStringLiteral("login accepted: \"%1\" on device %2, %3 app(s)")
                     .arg(printable(name), printable(device))
                     .arg(apps.size()));
    publish(topic, loginAccepted(apps), out);
}

void Responder::handleAppEvent(
    const QString &user, const QString &appName, const QJsonObject &event, QList<Publication> &out)
{
    // Which user published is the broker's to check (its ACL lets each user write only below
    // its own name); here the user must at least own the application.
    const ScenarioUser *owner = FScenario.findUser(user);
    const ScenarioApp *app = FScenario.findApp(appName);
    // An unknown user, an unknown app and an app of another user all end here with the same line
    // and no answer.
    if (!owner || !app || !owner->apps.contains(appName)) {
        FDiagnostics(QStringLiteral("ignored: \"%1\" is not an app of user \"%2\"")
                         .arg(printable(appName), printable(user)));
        return;
    }
    // Worked out once, so that all answers to this event go to the same topic.
    const QString topic = replyTopic(user, *app, event);
    const QString name = text(event, QStringLiteral("event"));
    if (name == RequestUiEvent) {
        FDiagnostics(QStringLiteral("ui-layout of %1 to %2").arg(app->name, printable(topic)));
        publish(topic, uiLayout(*app, requesterTags(event)), out);
    } else if (name == QLatin1String("data-request") || name == QLatin1String("data-init")) {
        answerDataRequest(*app, topic, event, out);
    }
    // Runs for every event name, as does react, so one event can bring several answers: first a
    // layout or dataset, then the changed datasets, then the scenario's reactions. A reaction
    // therefore adds to the built-in answer and does not replace it.
    applyChanges(*app, topic, event, out);
    react(*app, topic, event, out);
}

void Responder::answerDataRequest(
    const ScenarioApp &app, const QString &topic, const QJsonObject &event, QList<Publication> &out)
{
    // The name may come as "datasource" or, failing that, as "dataset".
    QString name = text(event, QStringLiteral("datasource"));
    if (name.isEmpty())
        name = text(event, QStringLiteral("dataset"));
    const ScenarioDataset *dataset = app.findDataset(name);
    if (!dataset) {
        FDiagnostics(QStringLiteral("no dataset \"%1\" in app %2").arg(printable(name), app.name));
        return;
    }
    FDiagnostics(QStringLiteral("%1 of %2 to %3").arg(dataset->message, dataset->name, topic));
    // Sends the live copy, so a station that asks again sees the edits made since the start.
    publish(topic, datasetMessage(liveDataset(app, *dataset)), out);
}

// Copies the dataset from the scenario on first use and returns that same copy afterwards, so the
// scenario itself is never changed. Dataset "Orders" of app "demo" is kept under "demo/orders".
// The reference points into the hash: use it before the next call, which may insert and move the
// entries.
ScenarioDataset &Responder::liveDataset(const ScenarioApp &app, const ScenarioDataset &dataset)
{
    const QString key = app.name + QLatin1Char('/') + dataset.name.toLower();
    auto found = FLiveDatasets.find(key);
    if (found == FLiveDatasets.end())
        found = FLiveDatasets.insert(key, dataset);
    return *found;
}

void Responder::applyChanges(
    const ScenarioApp &app, const QString &topic, const QJsonObject &event, QList<Publication> &out)
{
    const QString object = text(event, QStringLiteral("object"));
    const QJsonObject properties = event.value(QStringLiteral("properties")).toObject();
    const QJsonObject parameters = event.value(QStringLiteral("parameters")).toObject();
    // An empty control matches nothing. Otherwise an event without an object would match every
    // dataset that is tied to no control.
    const auto names = [&](const QString &control) {
        return !control.isEmpty() && control.compare(object, Qt::CaseInsensitive) == 0;
    };
    // Only card moves, cell edits and task edits change rows; data requests carry none of
    // their members.
    for (const ScenarioDataset &dataset : app.datasets) {
        // The control's name alone is not enough: the members an edit needs must be there too, so
        // other events of the same control pass by without a report.
        const bool board = names(dataset.kanban) && properties.contains(QStringLiteral("recno"));
        const bool grid = names(dataset.grid) && properties.contains(QStringLiteral("recno"))
            && parameters.contains(QStringLiteral("field"));
        const bool calendar = names(dataset.calendar)
            && properties.contains(QStringLiteral("cursor"))
            && properties.contains(QStringLiteral("active"));
        if (!board && !grid && !calendar)
            continue;
        const QString what = board ? QStringLiteral("card move")
            : grid                 ? QStringLiteral("cell edit")
                                   : QStringLiteral("task edit");
        ScenarioDataset &rows = liveDataset(app, dataset);
        // If one event fits several kinds, the card move comes before the cell edit and that
        // before the task edit. The text in what follows the same order and must stay in step with
        // it.
        const bool applied = board ? applyKanbanMove(rows, properties)
            : grid                 ? applyGridEdit(rows, properties, parameters)
                                   : applyCalendarEdit(rows, properties);
        // Goes on with the next dataset, since the same control may be tied to more than one.
        if (!applied) {
            FDiagnostics(QStringLiteral("%1 of \"%2\" names no row or field of %3: ignored")
                             .arg(what, printable(object), dataset.name));
            continue;
        }
        FDiagnostics(QStringLiteral("%1 of \"%2\": data-set of %3 to %4")
                         .arg(what, printable(object), dataset.name, topic));
        // Works on a copy, so that forcing "data-set" here does not stick. A dataset set up as
        // "data-init" still answers a later request in that shape.
        ScenarioDataset answer = rows;
        answer.message = QStringLiteral("data-set");
        publish(topic, datasetMessage(answer), out);
    }
}

// An empty event or object in a reaction matches anything. Event names must match exactly, object
// names may differ in case. All matching reactions send, in scenario order, and not just the
// first.
void Responder::react(
    const ScenarioApp &app, const QString &topic, const QJsonObject &event, QList<Publication> &out)
{
    const QString name = text(event, QStringLiteral("event"));
    const QString object = text(event, QStringLiteral("object"));
    for (const ScenarioReaction &reaction : app.reactions) {
        if (!reaction.event.isEmpty() && reaction.event != name)
            continue;
        if (!reaction.object.isEmpty() && reaction.object.compare(object, Qt::CaseInsensitive) != 0)
            continue;
        FDiagnostics(QStringLiteral("reaction to \"%1\" of \"%2\": %3 message(s)")
                         .arg(printable(name), printable(object))
                         .arg(reaction.send.size()));
        for (const QJsonValue &message : reaction.send)
            publish(topic, answerTo(message.toObject(), event), out);
    }
}

QString Responder::replyTopic(
    const QString &user, const ScenarioApp &app, const QJsonObject &event) const
{
    // The station listens below the screen type its application runs under, which it stamps
    // into every event.
    QString screen = text(event, QStringLiteral("screen"));
    // Falls back to the app's first screen when the event's own text cannot be a topic level. The
    // list has a first entry because loading refuses an app without screens.
    if (!isTopicLevel(screen))
        screen = app.screens.first();
    return clientTopic(user, app.name, screen);
}

} // namespace sample_server
