/*
 * Reads a scenario from JSON and checks it in full before anyone uses it, so that the code
 * answering events can rely on what it finds. The readers go down the tree, each taking one object
 * and the path to it, and the first problem throws a ScenarioError naming that path. References
 * between users and apps are checked last, when both lists are complete. The find functions then
 * serve lookups in the finished scenario.
 */
#include "Scenario.h"

#include "DatasetChanges.h"

#include "Wire.h"

#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <cctype>

namespace sample_server {

namespace {

// Never returns, so the checks below need no else branch: code after a failed check does not run.
// The text reads like: users[0]: "name" must be a non-empty text.
[[noreturn]] void fail(const QString &where, const QString &what)
{
    throw ScenarioError(where + QStringLiteral(": ") + what);
}

QString requiredText(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    // A missing member reads as undefined, which is no string, so missing, wrongly typed and empty
    // values all fail here.
    if (!value.isString() || value.toString().isEmpty())
        fail(where, QStringLiteral("\"%1\" must be a non-empty text").arg(key));
    return value.toString();
}

QJsonArray optionalList(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    // Only a missing member counts as an empty list. An explicit null is a value of its own and is
    // refused below.
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        fail(where, QStringLiteral("\"%1\" must be a list").arg(key));
    return value.toArray();
}

// Keeps the order and any duplicates. A missing list gives an empty one, so callers that need an
// entry check for it themselves.
QStringList textList(const QJsonObject &object, const QString &key, const QString &where)
{
    QStringList texts;
    for (const QJsonValue &item : optionalList(object, key, where)) {
        if (!item.isString() || item.toString().isEmpty())
            fail(where, QStringLiteral("\"%1\" must hold non-empty texts").arg(key));
        texts.append(item.toString());
    }
    return texts;
}

// For names that become part of an MQTT topic, where '/' would split the name and '+' or '#' would
// act as wildcards.
QString topicLevel(const QJsonObject &object, const QString &key, const QString &where)
{
    const QString text = requiredText(object, key, where);
    if (!isTopicLevel(text))
        fail(where, QStringLiteral("\"%1\" must not contain '/', '+' or '#'").arg(key));
    return text;
}

ScenarioUser readUser(const QJsonObject &item, const QString &where)
{
    ScenarioUser user;
    user.name = topicLevel(item, QStringLiteral("name"), where);
    const bool hasPassword = item.contains(QStringLiteral("password"));
    const bool hasDigest = item.contains(QStringLiteral("md5"));
    // Equal flags mean both or neither was given, and each case is an error.
    if (hasPassword == hasDigest)
        fail(where, QStringLiteral("give exactly one of \"password\" and \"md5\""));
    if (hasPassword) {
        // A plain password is hashed at once, so the user holds a digest whichever form the file
        // used.
        user.passwordMd5 = md5Hex(requiredText(item, QStringLiteral("password"), where));
    } else {
        // Lower-cased, so that a digest written in capitals is stored in the same form as any
        // other.
        const QByteArray digest
            = requiredText(item, QStringLiteral("md5"), where).toLatin1().toLower();
        const bool hex = digest.size() == 32
            && std::all_of(digest.begin(), digest.end(), [](char c) { return std::isxdigit(c); });
        if (!hex)
            fail(where, QStringLiteral("\"md5\" must be 32 hexadecimal digits"));
        user.passwordMd5 = digest;
    }
    user.apps = textList(item, QStringLiteral("apps"), where);
    return user;
}

// Needs the dataset's fields filled in, since each row is measured against their number.
void checkRows(const ScenarioDataset &dataset, const QString &where)
{
    QSet<qint64> seen;
    for (qsizetype i = 0; i < dataset.rows.size(); ++i) {
        const QString at = where + QStringLiteral(".rows[%1]").arg(i);
        // An entry that is no object gives an empty row here, so it can be read before the test
        // below turns it down.
        const QJsonObject row = dataset.rows[i].toObject();
        const QJsonValue recno = row.value(QStringLiteral("recno"));
        // Refuses fractions: for 2.5, toInteger falls back to 0, and 2.5 is not 0. A number such
        // as 7.0 passes as 7.
        if (!dataset.rows[i].isObject() || !recno.isDouble()
            || recno.toDouble() != static_cast<double>(recno.toInteger()))
            fail(at, QStringLiteral("a row is {\"recno\": integer, \"values\": [...]}"));
        // The record number identifies a row, and the "data-init" message uses it as the key,
        // where a second row would replace the first.
        if (seen.contains(recno.toInteger()))
            fail(at, QStringLiteral("recno %1 is given twice").arg(recno.toInteger()));
        seen.insert(recno.toInteger());
        const QJsonValue values = row.value(QStringLiteral("values"));
        // Values have no names of their own and belong to the field at the same position, so the
        // counts must agree.
        if (!values.isArray() || values.toArray().size() != dataset.fields.size())
            fail(at,
                QStringLiteral("\"values\" must hold one value per field (%1)")
                    .arg(dataset.fields.size()));
    }
}

ScenarioDataset readDataset(const QJsonObject &item, const QString &where)
{
    ScenarioDataset dataset;
    dataset.name = requiredText(item, QStringLiteral("name"), where);
    // A missing "message", or one that is no text, counts as "data-set". Any other text must be
    // one of the two known names.
    dataset.message = item.value(QStringLiteral("message")).toString(QStringLiteral("data-set"));
    if (dataset.message != QLatin1String("data-set")
        && dataset.message != QLatin1String("data-init"))
        fail(where, QStringLiteral("\"message\" is \"data-set\" or \"data-init\""));
    dataset.fields = textList(item, QStringLiteral("fields"), where);
    if (dataset.fields.isEmpty())
        fail(where, QStringLiteral("\"fields\" must name at least one field"));
    dataset.rows = optionalList(item, QStringLiteral("rows"), where);
    // Comes after the fields have been read, because the row check counts them.
    checkRows(dataset, where);
    // The control names are optional. One that is given ties the dataset to that control's edits,
    // so the fields such an edit works on are demanded now and not at the first edit.
    if (item.contains(QStringLiteral("kanban"))) {
        dataset.kanban = requiredText(item, QStringLiteral("kanban"), where);
        if (!dataset.fields.contains(QStringLiteral("itemNext"))
            || !dataset.fields.contains(QStringLiteral("itemCol")))
            fail(where,
                QStringLiteral("a dataset of kanban cards has the fields \"itemNext\" and "
                               "\"itemCol\""));
    }
    if (item.contains(QStringLiteral("grid")))
        dataset.grid = requiredText(item, QStringLiteral("grid"), where);
    if (item.contains(QStringLiteral("calendar"))) {
        dataset.calendar = requiredText(item, QStringLiteral("calendar"), where);
        for (const QString &field : calendarFields()) {
            if (!dataset.fields.contains(field))
                fail(where,
                    QStringLiteral("a dataset of calendar tasks has the field \"%1\"").arg(field));
        }
    }
    return dataset;
}

ScenarioReaction readReaction(const QJsonObject &item, const QString &where)
{
    ScenarioReaction reaction;
    reaction.event = item.value(QStringLiteral("event")).toString();
    reaction.object = item.value(QStringLiteral("object")).toString();
    // At least one must be given: an empty one matches anything, so a reaction with neither would
    // answer every event of the app.
    if (reaction.event.isEmpty() && reaction.object.isEmpty())
        fail(where, QStringLiteral("a reaction names an \"event\", an \"object\" or both"));
    // May be missing or empty. The reaction then matches but sends nothing.
    reaction.send = optionalList(item, QStringLiteral("send"), where);
    for (qsizetype i = 0; i < reaction.send.size(); ++i) {
        const QJsonObject message = reaction.send[i].toObject();
        if (!reaction.send[i].isObject() || !message.value(QStringLiteral("message")).isString())
            fail(where + QStringLiteral(".send[%1]").arg(i),
                QStringLiteral("every message is an object with a \"message\" text"));
    }
    return reaction;
}

// Checks no more than the types of "forms" and "objects", whose lists are read only for the error
// they may raise. All else in the layout is passed on unchanged.
QJsonObject readLayout(const QJsonObject &item, const QString &where)
{
    const QJsonValue layout = item.value(QStringLiteral("layout"));
    if (layout.isUndefined())
        return {};
    if (!layout.isObject())
        fail(where, QStringLiteral("\"layout\" must be an object"));
    const QJsonObject body = layout.toObject();
    optionalList(body, QStringLiteral("forms"), where + QStringLiteral(".layout"));
    optionalList(body, QStringLiteral("objects"), where + QStringLiteral(".layout"));
    return body;
}

// Reads each object of a list with the given reader and extends the path for it: with where
// "apps[0]." and key "datasets", the third item is reported as "apps[0].datasets[2]". A missing
// list gives an empty result.
template<typename T, typename Reader>
QList<T> readEach(const QJsonObject &parent, const QString &key, const QString &where, Reader read)
{
    QList<T> result;
    const QJsonArray items = optionalList(parent, key, where);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString at = where + QStringLiteral("%1[%2]").arg(key).arg(i);
        if (!items[i].isObject())
            fail(at, QStringLiteral("must be an object"));
        result.append(read(items[i].toObject(), at));
    }
    return result;
}

ScenarioApp readApp(const QJsonObject &item, const QString &where)
{
    ScenarioApp app;
    app.name = topicLevel(item, QStringLiteral("name"), where);
    app.screens = textList(item, QStringLiteral("screens"), where);
    // Answers fall back to the first screen when an event names none that is usable, so the list
    // must not be empty.
    if (app.screens.isEmpty())
        fail(where, QStringLiteral("\"screens\" must name at least one screen type"));
    for (const QString &screen : app.screens) {
        if (!isScreenTypeName(screen))
            fail(where, QStringLiteral("unknown screen type \"%1\"").arg(screen));
    }
    app.layout = readLayout(item, where);
    // readEach puts the key straight behind the path, so the dot has to be added here. At the top
    // level the path is empty and needs none.
    const QString prefix = where + QLatin1Char('.');
    app.datasets = readEach<ScenarioDataset>(item, QStringLiteral("datasets"), prefix, readDataset);
    app.reactions
        = readEach<ScenarioReaction>(item, QStringLiteral("reactions"), prefix, readReaction);
    return app;
}

// Collects the app names first, because the second loop looks up each user's apps among them.
// Names are compared with case, as findUser and findApp do.
void checkReferences(const Scenario &scenario)
{
    QSet<QString> names;
    for (const ScenarioApp &app : scenario.apps) {
        if (names.contains(app.name))
            fail(QStringLiteral("apps"), QStringLiteral("\"%1\" is given twice").arg(app.name));
        names.insert(app.name);
    }
    QSet<QString> users;
    for (const ScenarioUser &user : scenario.users) {
        // SystemUser is reserved because events under that name are treated as logins and never
        // reach an application.
        if (users.contains(user.name) || user.name == SystemUser)
            fail(QStringLiteral("users"),
                QStringLiteral("\"%1\" is given twice or reserved").arg(user.name));
        users.insert(user.name);
        for (const QString &app : user.apps) {
            if (!names.contains(app))
                fail(QStringLiteral("users"),
                    QStringLiteral("user \"%1\" names the unknown app \"%2\"").arg(user.name, app));
        }
    }
}

} // namespace

Scenario Scenario::fromJson(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // A syntax error has no path yet, so its place is given as an offset into the text.
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("offset %1").arg(error.offset), error.errorString());
    if (!document.isObject())
        fail(QStringLiteral("top level"), QStringLiteral("must be an object"));
    const QJsonObject root = document.object();
    Scenario scenario;
    scenario.users = readEach<ScenarioUser>(root, QStringLiteral("users"), {}, readUser);
    scenario.apps = readEach<ScenarioApp>(root, QStringLiteral("apps"), {}, readApp);
    // Runs once both lists are read, so users may name apps that stand later in the file.
    checkReferences(scenario);
    return scenario;
}

Scenario Scenario::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ScenarioError(path + QStringLiteral(": ") + file.errorString());
    try {
        return fromJson(file.readAll());
    } catch (const ScenarioError &e) {
        // Puts the file name in front of the place, for example: demo.json: apps[0]: "screens"
        // must name at least one screen type.
        throw ScenarioError(path + QStringLiteral(": ") + QString::fromStdString(e.what()));
    }
}

// Returns a pointer into the scenario's own list, or null when there is no such user. It holds
// only as long as the scenario lives and its list is not changed.
const ScenarioUser *Scenario::findUser(const QString &name) const
{
    for (const ScenarioUser &user : users) {
        if (user.name == name)
            return &user;
    }
    return nullptr;
}

const ScenarioApp *Scenario::findApp(const QString &name) const
{
    for (const ScenarioApp &app : apps) {
        if (app.name == name)
            return &app;
    }
    return nullptr;
}

// Ignores case, unlike the lookups of users and apps, and returns the first match. An unknown name
// gives null, which callers must test.
const ScenarioDataset *ScenarioApp::findDataset(const QString &name) const
{
    for (const ScenarioDataset &dataset : datasets) {
        if (dataset.name.compare(name, Qt::CaseInsensitive) == 0)
            return &dataset;
    }
    return nullptr;
}

} // namespace sample_server
