// Log lines on their way to a sink's output, written in batches in the order they came.
// A line of warning or a more severe level is written at once together with every line before
// it; other lines wait in memory at most the interval (the batch's own thread writes them then)
// or until FLUSH_BYTES wait; an interval of zero writes every line at once. The batch writes
// whatever waits when it goes, so the end of the process loses nothing.
// Threads: any thread may append. The write function runs on the appending thread or on the
// batch's thread, one call at a time and in the order of the lines; appending a line that may
// wait never waits for a write under way. A write that fails while a line is appended raises to
// the appending code (the sink's caller reports it); one that fails on the batch's thread or
// when the batch goes is handed to the failure function (on the batch's thread, once) and its
// lines are dropped.
#pragma once

#include "Zel.Logging.Intf.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TLogBatch
{
public:
    static constexpr qsizetype FLUSH_BYTES = 64 * 1024;

    // Writes the bytes whole or raises.
    using TWrite = std::function<void(const QByteArray &ABytes)>;
    using TFailed = std::function<void(const QString &AReason)>;

    TLogBatch(std::chrono::milliseconds AInterval, TWrite AWrite, TFailed AFailed);
    ~TLogBatch();
    TLogBatch(const TLogBatch &) = delete;
    TLogBatch &operator=(const TLogBatch &) = delete;

    // Appends ALine as UTF-8 followed by ALineEnd; writes everything waiting when the line may
    // not wait (raising what the write raises).
    void Append(TSeverityLevel ALevel, const QString &ALine, const char *ALineEnd);

    // Runs AAction while no write is under way (a sink opens its output so).
    template<typename F>
    void Exclusive(F &&AAction)
    {
        std::lock_guard<std::mutex> lock(FWriteLock);
        AAction();
    }

private:
    // FWriteLock is held: hands what waits to the write function.
    void WriteWaiting();
    // The same where nobody waits for the outcome (the sink's thread, its end): a failure is
    // reported once through the failure function and the batch is dropped.
    void WriteWaitingReported();
    void FlushLoop();

    const std::chrono::milliseconds FInterval;
    const TWrite FWrite;
    const TFailed FFailed;
    // One write at a time, in the order the waiting bytes were taken; taken before FLock.
    // FFailureReported is under it.
    std::mutex FWriteLock;
    bool FFailureReported = false;
    // The waiting bytes, their deadline and the stop request.
    std::mutex FLock;
    QByteArray FPending;
    std::chrono::steady_clock::time_point FDue;
    bool FStopping = false;
    std::condition_variable FWake;
    std::thread FThread;
};
