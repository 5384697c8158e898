/*
 * Appending threads add encoded lines to FPending under FLock, then leave them for FlushLoop or
 * write the buffer out themselves. Both paths hold FWriteLock across the swap and the write, which
 * keeps the order. The thread starts with the first line that has to wait.
 */
#include "Zel.Logging.Batch.h"

#include "Zel.Logging.Log.h"

#include <utility>

TLogBatch::TLogBatch(std::chrono::milliseconds AInterval, TWrite AWrite, TFailed AFailed)
    : FInterval(AInterval)
    , FWrite(std::move(AWrite))
    , FFailed(std::move(AFailed))
{ }

TLogBatch::~TLogBatch()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
    // Taken only after the join: the loop may need this lock for its last write, so holding it
    // earlier could deadlock.
    std::lock_guard<std::mutex> lock(FWriteLock);
    WriteWaitingReported();
}

void TLogBatch::Append(TSeverityLevel ALevel, const QString &ALine, const char *ALineEnd)
{
    const bool atOnce = ALevel <= TSeverityLevel::warning || FInterval.count() <= 0;
    {
        std::lock_guard<std::mutex> lock(FLock);
        const bool wasEmpty = FPending.isEmpty();
        FPending += LogLineUtf8(ALine);
        FPending += ALineEnd;
        if (!atOnce && !FStopping && FPending.size() < FLUSH_BYTES) {
            if (wasEmpty) {
                // The deadline follows the oldest waiting line: at an interval of 500 ms, lines
                // appended at 0 and 400 ms are both due at 500.
                FDue = std::chrono::steady_clock::now() + FInterval;
                if (!FThread.joinable())
                    FThread = std::thread([this] { FlushLoop(); });
                FWake.notify_one();
            }
            return;
        }
    }
    std::lock_guard<std::mutex> lock(FWriteLock);
    WriteWaiting();
}

void TLogBatch::WriteWaiting()
{
    QByteArray batch;
    {
        std::lock_guard<std::mutex> lock(FLock);
        batch = std::exchange(FPending, {});
    }
    if (!batch.isEmpty())
        FWrite(batch);
}

void TLogBatch::WriteWaitingReported()
{
    try {
        WriteWaiting();
    } catch (const std::exception &e) {
        if (!std::exchange(FFailureReported, true))
            FFailed(QString::fromUtf8(e.what()));
    } catch (...) {
        if (!std::exchange(FFailureReported, true))
            FFailed(QStringLiteral("unknown error"));
    }
}

void TLogBatch::FlushLoop()
{
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStopping) {
        if (FPending.isEmpty()) {
            FWake.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < FDue) {
            FWake.wait_until(lock, FDue);
            continue;
        }
        // Released because FWriteLock comes before FLock; an Append may empty the buffer in
        // between, and WriteWaiting then writes nothing.
        lock.unlock();
        {
            std::lock_guard<std::mutex> write(FWriteLock);
            WriteWaitingReported();
        }
        lock.lock();
    }
}
