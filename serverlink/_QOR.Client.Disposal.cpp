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
    if (!ATree)
        return;
    {
        std::lock_guard lock(FLock);
        if (!FThread.joinable())
            FThread = std::thread(&TQorDisposer::Run, this);
        FQueue.push_back(std::move(ATree));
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
        FWake.wait(lock, [this] { return FStopping || !FQueue.empty(); });
        if (FQueue.empty())
            return; // stopping with nothing left
        std::unique_ptr<TJSONObject> tree = std::move(FQueue.front());
        FQueue.pop_front();
        lock.unlock();
        tree.reset();
        lock.lock();
        ++FFreed;
    }
}
