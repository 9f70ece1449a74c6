#include "platform/TThread.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>
#include <future>

namespace {

// The GUI thread's application object, or null when this process has none (or it is going away).
QCoreApplication* GuiApp()
{
    return QCoreApplication::instance();
}

bool OnGuiThread()
{
    QCoreApplication* app = GuiApp();
    return app == nullptr || QThread::currentThread() == app->thread();
}

} // namespace

TThread::TThread() = default;

TThread::~TThread()
{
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
        FPaused.store(false, std::memory_order_release);
    }
    FWake.notify_all();
    bool expected = false;
    if (FStarted.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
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
    FWake.wait(guard, [this] { return !FPaused.load(std::memory_order_acquire); });
    FHalted.store(false, std::memory_order_release);
}

void TThread::Synchronize(const std::function<void()>& Method)
{
    if (OnGuiThread()) {
        Method();
        return;
    }
    std::promise<void> done;
    std::future<void> result = done.get_future();
    QMetaObject::invokeMethod(
        GuiApp(),
        [&Method, &done] {
            try {
                Method();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    result.get();
}

void TThread::WaitFor()
{
    if (!FStarted.load(std::memory_order_acquire))
        return;
    if (GuiApp() != nullptr && OnGuiThread()) {
        while (!FFinished.load(std::memory_order_acquire))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return;
    }
    std::unique_lock<std::mutex> guard(FLock);
    FWake.wait(guard, [this] { return FFinished.load(std::memory_order_acquire); });
}

void TThread::Run()
{
    Execute();
    {
        std::lock_guard<std::mutex> guard(FLock);
        FFinished.store(true, std::memory_order_release);
    }
    FWake.notify_all();
    // Wakes a GUI thread that sleeps in WaitFor's event loop.
    if (QCoreApplication* app = GuiApp())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}
