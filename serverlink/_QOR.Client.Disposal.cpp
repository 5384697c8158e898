/*
 * Callers queue objects under FLock and one worker takes them in order, releasing each outside the
 * lock so that a long release does not hold up the next caller.
 */
#include "_QOR.Client.Disposal.h"

#include "_QOR.JSON.h"

TQorDisposer::~TQorDisposer()
{
    {
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TQorDisposer::Dispose(std::unique_ptr<TJSONObject> ATree)
{
    DisposeShared(std::shared_ptr<void>(std::move(ATree)));
}

void TQorDisposer::DisposeShared(std::shared_ptr<void> AObject)
{
    if (!AObject)
        return;
    {
        std::lock_guard lock(FLock);
        if (!FThread.joinable())
            FThread = std::thread(&TQorDisposer::Run, this);
        FQueue.push_back(std::move(AObject));
    }
    FWake.notify_all();
}

int TQorDisposer::Freed() const
{
    std::lock_guard lock(FLock);
    return FFreed;
}

void TQorDisposer::Run()
{
    std::unique_lock lock(FLock);
    for (;;) {
        // Stopping alone does not end the loop: with three objects queued at destruction, three
        // more rounds run before the empty queue returns.
        FWake.wait(lock, [this] { return FStopping || !FQueue.empty(); });
        if (FQueue.empty())
            return; // stopping with nothing left
        std::shared_ptr<void> object = std::move(FQueue.front());
        FQueue.pop_front();
        lock.unlock();
        object.reset();
        lock.lock();
        // Counted after the release, so Freed does not include an object still being torn down.
        ++FFreed;
    }
}
