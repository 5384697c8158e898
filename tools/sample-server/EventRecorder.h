// Writes every event the server receives as one compact JSON line, to a file and/or to
// standard output, flushed at once so that a test can read it while the server runs:
//
//     {"app":"demo","event":{...},"seq":1,"topic":"demo/2server/demo","user":"demo"}
//
// Secrets ("password" members) are masked before anything is written.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonValue>
#include <QString>

namespace sample_server {

class EventRecorder
{
public:
    // Appends to the file (created when missing). False with the reason in error.
    bool openFile(const QString &path, QString &error);
    void setEchoToStdout(bool on) { FEcho = on; }

    void record(const QString &topic, const QJsonValue &event);
    // A payload that is no JSON text.
    void recordInvalid(const QString &topic, const QByteArray &payload);

private:
    void writeLine(const QByteArray &line);

    QFile FFile;
    bool FEcho = false;
    qint64 FSeq = 0;
};

} // namespace sample_server
