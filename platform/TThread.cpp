#include "platform/TThread.h"

#include <QCoreApplication>
#include <QThread>

#include <deque>
#include <exception>
#include <memory>
#include <vector>

namespace {

// One synchronised call, shared by the worker that waits for it and the GUI thread that runs it.
struct TSyncCall
{
    const std::function<void()>* Method = nullptr;
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false; // under Lock
    std::exception_ptr Error;
};

// The application object whose GUI thread runs synchronised calls, watched from the first Resume under it
// until it is destroyed, and the calls waiting for that thread, oldest first (each has a posted event that
// runs the oldest one). Everything is posted under gGuiLock while gApp is set, and the application's
// destruction clears gApp under the same lock first, so nothing is posted to an object that is going away.
std::mutex gGuiLock;
QCoreApplication* gApp = nullptr;
QThread* gGuiThread = nullptr;
std::deque<std::shared_ptr<TSyncCall>> gCalls;

// GUI thread: runs the oldest waiting call, if any.
void RunNextCall()
{
    std::shared_ptr<TSyncCall> call;
    {
        std::lock_guard<std::mutex> guard(gGuiLock);
        if (gCalls.empty())
            return;
        call = std::move(gCalls.front());
        gCalls.pop_front();
    }
    try {
        (*call->Method)();
    } catch (...) {
        call->Error = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> guard(call->Lock);
        call->Finished = true;
    }
    call->Done.notify_all();
}

// Under gGuiLock, with gApp set: one event that makes the GUI thread run the oldest waiting call.
void PostRunNextCall()
{
    QMetaObject::invokeMethod(
        gApp, [] { RunNextCall(); }, Qt::QueuedConnection);
}

} // namespace

// The bodies that have started and not ended, for parking them at program end.
struct TThreadRegistry
{
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<TThread*>& Running()
    {
        static std::vector<TThread*> running;
        return running;
    }
    static void Add(TThread* Thread)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Running().push_back(Thread);
    }
    static void Remove(TThread* Thread)
    {
        std::lock_guard<std::mutex> guard(Lock());
        std::erase(Running(), Thread);
    }

    // Post routine of the application object, run on the GUI thread as it is destroyed: no call runs on the
    // GUI thread any more (those still waiting never run), and every running body is parked before the
    // windows and the program's statics go away.
    static void AppClosing()
    {
        std::deque<std::shared_ptr<TSyncCall>> dropped;
        {
            std::lock_guard<std::mutex> guard(gGuiLock);
            gApp = nullptr;
            gGuiThread = nullptr;
            dropped.swap(gCalls);
        }
        std::vector<TThread*> running;
        {
            std::lock_guard<std::mutex> guard(Lock());
            running = Running();
        }
        // A body far from its next safe point (a picture being decoded) is not waited for without end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (TThread* thread : running)
            thread->Park(deadline);
    }
};

TThread::TThread() = default;

TThread::~TThread()
{
    TThreadRegistry::Remove(this);
    if (!FThread.joinable())
        return;
    if (FFinished.load(std::memory_order_acquire) && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
    else
        FThread.detach();
}

void TThread::Resume()
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (!FEnding)
            FPaused.store(false, std::memory_order_release);
    }
    FWake.notify_all();
    bool expected = false;
    if (!FStarted.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        FHadApp = true;
        std::lock_guard<std::mutex> guard(gGuiLock);
        if (gApp != app) {
            gApp = app;
            gGuiThread = app->thread();
            qAddPostRoutine(&TThreadRegistry::AppClosing);
        }
    }
    TThreadRegistry::Add(this);
    FThread = std::thread([this] { Run(); });
}

void TThread::Suspend()
{
    std::lock_guard<std::mutex> guard(FLock);
    FPaused.store(true, std::memory_order_release);
}

void TThread::CheckPause()
{
    if (!FPaused.load(std::memory_order_acquire))
        return;
    std::unique_lock<std::mutex> guard(FLock);
    FHalted.store(true, std::memory_order_release);
    FWake.notify_all();
    FWake.wait(guard, [this] { return !FPaused.load(std::memory_order_acquire); });
    FHalted.store(false, std::memory_order_release);
}

void TThread::ParkForever()
{
    std::unique_lock<std::mutex> guard(FLock);
    FHalted.store(true, std::memory_order_release);
    FWake.notify_all();
    for (;;)
        FWake.wait(guard);
}

void TThread::Park(std::chrono::steady_clock::time_point Deadline)
{
    std::unique_lock<std::mutex> guard(FLock);
    FEnding = true;
    FPaused.store(true, std::memory_order_release);
    FWake.wait_until(guard, Deadline, [this] {
        return FInSync || FHalted.load(std::memory_order_acquire) || FFinished.load(std::memory_order_acquire);
    });
}

void TThread::Synchronize(const std::function<void()>& Method)
{
    auto call = std::make_shared<TSyncCall>();
    call->Method = &Method;
    bool park = false;
    {
        std::lock_guard<std::mutex> guard(gGuiLock);
        if (gApp != nullptr && QThread::currentThread() != gGuiThread) {
            gCalls.push_back(call);
            PostRunNextCall();
        } else {
            // A body started under an application object that is gone now must not touch windows from its
            // own thread: the program is ending.
            park = gApp == nullptr && FHadApp;
            call.reset();
        }
    }
    if (park)
        ParkForever();
    if (!call) {
        // On the GUI thread, or in a program without one.
        Method();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(FLock);
        FInSync = true;
    }
    FWake.notify_all();
    {
        std::unique_lock<std::mutex> guard(call->Lock);
        call->Done.wait(guard, [&] { return call->Finished; });
    }
    {
        std::lock_guard<std::mutex> guard(FLock);
        FInSync = false;
    }
    if (call->Error)
        std::rethrow_exception(call->Error);
}

void TThread::WaitFor()
{
    if (!FStarted.load(std::memory_order_acquire))
        return;
    auto over = [this] { return FFinished.load(std::memory_order_acquire) || FEnding; };
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(FLock);
                if (over())
                    return;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }
    std::unique_lock<std::mutex> guard(FLock);
    FWake.wait(guard, over);
}

void TThread::Run()
{
    try {
        Execute();
    } catch (...) {
        // A failure that escapes the body ends the thread, never the program.
    }
    TThreadRegistry::Remove(this);
    {
        std::lock_guard<std::mutex> guard(FLock);
        FFinished.store(true, std::memory_order_release);
    }
    FWake.notify_all();
    // Wakes a GUI thread that sleeps in WaitFor's event loop.
    std::lock_guard<std::mutex> guard(gGuiLock);
    if (gApp != nullptr)
        PostRunNextCall();
}
