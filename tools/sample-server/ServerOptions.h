// The command line and the optional JSON config file of the sample server.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace sample_server {

struct ServerOptions
{
    QString scenarioPath;
    QString host = QStringLiteral("127.0.0.1");
    int port = 1883;
    QString username; // empty: connect without credentials
    QString password;
    QString clientId;
    // Connect over TLS, trusting this certificate authority file (PEM); empty: plain TCP.
    QString caFile;
    QString recordPath;
    bool recordToStdout = false;
};

// Parses the arguments (argv without the program name). On a fault gives nothing and sets
// error; "--help" gives nothing with error empty and the usage text in help.
std::optional<ServerOptions> parseOptions(
    const QStringList &arguments, QString &error, QString &help);

// "host" or "host:port" into the options; false for a bad port.
bool parseBroker(const QString &text, ServerOptions &options);

} // namespace sample_server
