/*
 * Builds a ServerOptions in layers: the defaults of the struct come first, then the config file,
 * then the single command-line options, so that a later layer overrides an earlier one.
 * parseOptions handles syntax faults, the help request and stray arguments, then hands the parsed
 * line to applyCommandLine, which fills the options and checks them as a whole. Faults travel up
 * as text in one shared error string beside a false or empty result.
 */
#include "ServerOptions.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace sample_server {

namespace {

// Sets error only when the file can't be opened. An empty file gives an empty string and leaves
// error alone, so the caller must pass in an empty error to tell the two apart.
QString firstLineOf(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(": ") + file.errorString();
        return {};
    }
    // readLine keeps the line end, and trimming removes it, including the "\r" of a CRLF file.
    // Blanks at either end of the password go too.
    return QString::fromUtf8(file.readLine()).trimmed();
}

// The config file: {"broker": "host:port", "username": "...", "password": "..."}.
bool readConfig(const QString &path, ServerOptions &options, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A parse failure yields a null document, which is no object either, so this one test covers
    // broken JSON as well as a top-level array.
    if (!document.isObject()) {
        error = path + QStringLiteral(": not a JSON object: ") + parseError.errorString();
        return false;
    }
    const QJsonObject config = document.object();
    // A missing or non-string "broker" reads as empty and leaves host and port as they were.
    const QString broker = config.value(QStringLiteral("broker")).toString();
    if (!broker.isEmpty() && !parseBroker(broker, options)) {
        error = path + QStringLiteral(": bad \"broker\": ") + broker;
        return false;
    }
    // The current value serves as the fallback, so a missing or non-string member changes nothing.
    options.username = config.value(QStringLiteral("username")).toString(options.username);
    options.password = config.value(QStringLiteral("password")).toString(options.password);
    options.clientId = config.value(QStringLiteral("clientId")).toString(options.clientId);
    return true;
}

// Keeps the option objects together with their parser, since applyCommandLine uses the same
// objects for its lookups. As members they are built before the constructor body registers them.
struct Parser
{
    QCommandLineParser parser;
    QCommandLineOption scenario {
        {QStringLiteral("s"), QStringLiteral("scenario")}, "The scenario file (JSON).", "file"};
    QCommandLineOption config {{QStringLiteral("c"), QStringLiteral("config")},
        "JSON config file with \"broker\", \"username\", \"password\", \"clientId\".", "file"};
    QCommandLineOption broker {{QStringLiteral("b"), QStringLiteral("broker")},
        "Broker address host[:port] (default 127.0.0.1:1883).", "address"};
    QCommandLineOption user {
        {QStringLiteral("u"), QStringLiteral("user")}, "The server's broker user name.", "name"};
    QCommandLineOption passwordFile {QStringLiteral("password-file"),
        "File whose first line is the server's broker password.", "file"};
    QCommandLineOption clientId {QStringLiteral("client-id"), "MQTT client id.", "id"};
    QCommandLineOption caFile {QStringLiteral("cafile"),
        "Connect over TLS, trusting this certificate authority file (PEM).", "file"};
    QCommandLineOption record {{QStringLiteral("r"), QStringLiteral("record")},
        "Append every received event as one JSON line to this file.", "file"};
    QCommandLineOption toStdout {
        QStringLiteral("stdout"), "Write the event lines to standard output as well."};

    Parser()
    {
        parser.setApplicationDescription(
            "A scripted application server for the Ostrel station, on an MQTT broker.");
        parser.addHelpOption();
        parser.addOptions(
            {scenario, config, broker, user, passwordFile, clientId, caFile, record, toStdout});
    }
};

bool applyCommandLine(const Parser &p, ServerOptions &options, QString &error)
{
    // The config file has to be read first: the lines below overwrite its values, which gives the
    // command line precedence.
    if (p.parser.isSet(p.config) && !readConfig(p.parser.value(p.config), options, error))
        return false;
    if (p.parser.isSet(p.broker) && !parseBroker(p.parser.value(p.broker), options)) {
        error = QStringLiteral("bad --broker: ") + p.parser.value(p.broker);
        return false;
    }
    if (p.parser.isSet(p.user))
        options.username = p.parser.value(p.user);
    if (p.parser.isSet(p.passwordFile)) {
        options.password = firstLineOf(p.parser.value(p.passwordFile), error);
        // An empty password alone is no failure, so error decides. This relies on parseOptions
        // clearing it beforehand.
        if (!error.isEmpty())
            return false;
    }
    if (p.parser.isSet(p.clientId))
        options.clientId = p.parser.value(p.clientId);
    if (p.parser.isSet(p.caFile))
        options.caFile = p.parser.value(p.caFile);
    // An option that wasn't given has an empty value, which is what the scenario test below looks
    // for and what an empty recordPath means to main.
    options.scenarioPath = p.parser.value(p.scenario);
    options.recordPath = p.parser.value(p.record);
    options.recordToStdout = p.parser.isSet(p.toStdout);
    if (options.scenarioPath.isEmpty()) {
        error = QStringLiteral("--scenario is required");
        return false;
    }
    // Checked only after all layers are merged, because the password may come from a file and the
    // user name from the config.
    if (!options.password.isEmpty() && options.username.isEmpty()) {
        error = QStringLiteral("a password needs a user name");
        return false;
    }
    return true;
}

} // namespace

// Writes to options only after the checks pass, so a rejected text leaves them unchanged. Text
// without a colon sets the host alone and keeps the port already there.
bool parseBroker(const QString &text, ServerOptions &options)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        if (text.isEmpty())
            return false;
        options.host = text;
        return true;
    }
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    // "host:" fails because toInt rejects empty text, ":1883" because the colon stands at 0, and
    // "host:65536" because of the range. "host:1884" passes with the colon at 4.
    if (!ok || port <= 0 || port > 65535 || colon == 0)
        return false;
    options.host = text.left(colon);
    options.port = port;
    return true;
}

std::optional<ServerOptions> parseOptions(
    const QStringList &arguments, QString &error, QString &help)
{
    Parser p;
    error.clear();
    // parse() reports faults to the caller, whereas process() would end the program itself. It
    // takes the first element as the program name, hence the name put in front.
    if (!p.parser.parse(QStringList {QStringLiteral("sample-server")} + arguments)) {
        error = p.parser.errorText();
        return std::nullopt;
    }
    // Tested before applyCommandLine, so that help works without the required scenario option.
    if (p.parser.isSet(QStringLiteral("help"))) {
        help = p.parser.helpText();
        return std::nullopt;
    }
    if (!p.parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument: ") + p.parser.positionalArguments().first();
        return std::nullopt;
    }
    ServerOptions options;
    if (!applyCommandLine(p, options, error))
        return std::nullopt;
    return options;
}

} // namespace sample_server
