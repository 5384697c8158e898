// sample-server: plays the application server for the Ostrel station on an MQTT broker.
// See README.md for the options and the scenario format.
#include "EventRecorder.h"
#include "MqttLink.h"
#include "Responder.h"
#include "Scenario.h"
#include "ServerOptions.h"
#include "Wire.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// volatile sig_atomic_t is the type a signal handler may portably write.
volatile std::sig_atomic_t StopRequested = 0;

// Only sets the flag, because little else, output and allocation included, is allowed inside a
// signal handler.
extern "C" void requestStop(int)
{
    StopRequested = 1;
}

// Goes to stderr, which keeps these messages apart from the event lines that may be written to
// standard output.
void diagnose(const QString &line)
{
    const QByteArray text = "sample-server: " + line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

// Host name and process id keep servers running side by side distinct. An MQTT broker drops an
// existing connection when another client arrives with the same id.
QString defaultClientId()
{
    return QStringLiteral("sample-server-%1-%2").arg(QSysInfo::machineHostName()).arg(::getpid());
}

} // namespace

// Returns 0 after printing help and 2 for a fault in the options, the scenario or the record file;
// otherwise the result of the link's run.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString error, help;
    const auto options = sample_server::parseOptions(app.arguments().mid(1), error, help);
    if (!options) {
        // Both help and a fault come back without options; only help fills this text.
        if (!help.isEmpty()) {
            std::fputs(help.toUtf8().constData(), stdout);
            return 0;
        }
        diagnose(error + QStringLiteral(" (see --help)"));
        return 2;
    }
    // Declared outside the try block because the responder and the closing summary use it later.
    sample_server::Scenario scenario;
    try {
        scenario = sample_server::Scenario::fromFile(options->scenarioPath);
    } catch (const sample_server::ScenarioError &e) {
        diagnose(QStringLiteral("bad scenario: ") + QString::fromStdString(e.what()));
        return 2;
    }
    sample_server::EventRecorder recorder;
    recorder.setEchoToStdout(options->recordToStdout);
    if (!options->recordPath.isEmpty() && !recorder.openFile(options->recordPath, error)) {
        diagnose(QStringLiteral("cannot open %1: %2").arg(options->recordPath, error));
        return 2;
    }
    if (options->username.isEmpty())
        diagnose(QStringLiteral("no user name given: connecting without credentials"));

    // Installed before the link runs, so a signal during the run sets the flag instead of ending
    // the process at once.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    sample_server::Responder responder(scenario, recorder, diagnose);
    sample_server::LinkSettings settings;
    settings.host = options->host;
    settings.port = options->port;
    settings.username = options->username;
    settings.password = options->password;
    settings.clientId = options->clientId.isEmpty() ? defaultClientId() : options->clientId;
    settings.caFile = options->caFile;
    // Each "+" matches exactly one level, the three-level form that parseServerTopic accepts. The
    // callback holds a reference to responder, so responder must be declared before link and thus
    // be destroyed after it.
    sample_server::MqttLink link(
        settings, QStringLiteral("+/2server/+"),
        [&responder](const QString &topic, const QByteArray &payload) {
            return responder.handle(topic, payload);
        },
        diagnose);
    diagnose(QStringLiteral("playing %1 with %2 user(s) and %3 app(s)")
                 .arg(QFileInfo(options->scenarioPath).fileName())
                 .arg(scenario.users.size())
                 .arg(scenario.apps.size()));
    const int rc = link.run(StopRequested);
    diagnose(QStringLiteral("stopped"));
    return rc;
}
