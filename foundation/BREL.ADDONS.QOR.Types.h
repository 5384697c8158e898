// The outbound channel from the control model and the log to the server.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// One name/value pair of an event; the value is an integer (qint64), a double or a text.
struct TQorPair
{
    QString Name;
    QVariant Value;
};
using TQorPairs = QList<TQorPair>;

class IQorIO
{
public:
    virtual ~IQorIO() = default;
    // Builds the event and publishes it at once.
    virtual void SendEvent(const QString &AEventID, const QString &AObjectID,
        const TQorPairs &AHeader, const TQorPairs &AProperties, const TQorPairs &AParameters,
        const TQorPairs &ATags)
        = 0;
    // Builds the event and queues it; queued events leave at the end of the client's next
    // tick. Must accept posts from any thread.
    virtual void PostEvent(const QString &AEventID, const QString &AObjectID,
        const TQorPairs &AHeader, const TQorPairs &AProperties, const TQorPairs &AParameters,
        const TQorPairs &ATags)
        = 0;
};
