/*
 * Writes one JSON line per received message, to a file, to standard output or to both. record()
 * and recordInvalid() share the counter FSeq, so the numbers follow the order of the calls across
 * valid and invalid messages. Both build on lineFor() and end in writeLine().
 */
#include "EventRecorder.h"

#include "Wire.h"

#include <QJsonObject>
#include <cstdio>

namespace sample_server {

namespace {

QJsonObject lineFor(const QString &topic, qint64 seq)
{
    QJsonObject line {{QStringLiteral("seq"), seq}, {QStringLiteral("topic"), topic}};
    ServerTopic parts;
    // A topic that does not parse is still recorded, just without user and app.
    if (parseServerTopic(topic, parts)) {
        line.insert(QStringLiteral("user"), parts.user);
        line.insert(QStringLiteral("app"), parts.app);
    }
    return line;
}

} // namespace

bool EventRecorder::openFile(const QString &path, QString &error)
{
    FFile.setFileName(path);
    // Append keeps earlier lines, and without buffering each line reaches the file at once for a
    // reader that polls it.
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        error = FFile.errorString();
        return false;
    }
    return true;
}

void EventRecorder::record(const QString &topic, const QJsonValue &event)
{
    QJsonObject line = lineFor(topic, ++FSeq);
    // Masking comes before the text is made, so it covers both outputs.
    line.insert(QStringLiteral("event"), maskSecrets(event));
    writeLine(compactJson(line));
}

void EventRecorder::recordInvalid(const QString &topic, const QByteArray &payload)
{
    QJsonObject line = lineFor(topic, ++FSeq);
    line.insert(QStringLiteral("error"), QStringLiteral("invalid JSON"));
    // A broken login request may still hold the password digest: its text is not kept.
    if (topic != serverTopic(SystemUser, LoginApp))
        line.insert(QStringLiteral("text"), QString::fromUtf8(payload));
    writeLine(compactJson(line));
}

void EventRecorder::writeLine(const QByteArray &line)
{
    const QByteArray text = line + '\n';
    if (FFile.isOpen())
        FFile.write(text);
    if (FEcho) {
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        // Standard output into a pipe is buffered in blocks, so without the flush a reader would
        // get lines late.
        std::fflush(stdout);
    }
}

} // namespace sample_server
