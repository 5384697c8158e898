// Frees large message trees on a thread of its own, so that the UI thread does not spend a
// long pass returning a few hundred thousand small blocks to the allocator. The thread starts
// with the first tree handed over; destruction frees what is still queued and joins it. Only
// trees that nothing refers to any more may be handed over.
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
    // The trees freed so far (any thread).
    int Freed() const;

private:
    void Run();

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::unique_ptr<TJSONObject>> FQueue;
    bool FStopping = false;
    int FFreed = 0;
    std::thread FThread;
};
