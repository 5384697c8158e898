// Frees large message trees and datasets on a thread of its own, so that the UI thread does not
// spend a long pass returning a few hundred thousand small blocks to the allocator. The thread
// starts with the first object handed over; destruction frees what is still queued and joins
// it. Only objects that nothing else refers to may be handed over, and only objects without
// thread affinity (no QObject).
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class TJSONObject;

class TQorDisposer
{
public:
    TQorDisposer() = default;
    ~TQorDisposer();
    TQorDisposer(const TQorDisposer &) = delete;
    TQorDisposer &operator=(const TQorDisposer &) = delete;

    void Dispose(std::unique_ptr<TJSONObject> ATree);
    void DisposeShared(std::shared_ptr<void> AObject);
    // The objects freed so far (any thread).
    int Freed() const;

private:
    void Run();

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::shared_ptr<void>> FQueue;
    bool FStopping = false;
    int FFreed = 0;
    std::thread FThread;
};
