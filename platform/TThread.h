#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A worker thread in the manner the windows expect: created suspended, started by Resume, body in Execute.
//
// Pause: Suspend only asks for a pause; the body honours it at its own safe points by calling CheckPause
// (between two walk entries, between two comparisons), where it holds no lock that the GUI thread could
// want. So pausing can never freeze the GUI thread. Resume lifts the pause (any number of Suspends).
//
// Synchronize runs a function on the GUI thread (the thread of the QCoreApplication) and blocks the worker
// until it has run; called on the GUI thread itself it runs the function directly. Without an application
// object there is no GUI thread, and the function runs on the calling thread.
//
// Program end: when the application object is destroyed, every running body is parked for good at its next
// safe point or synchronised call, before the program's windows and statics go away; a synchronised call
// that has not run by then never runs. A body started under an application object never runs a
// synchronised call on its own thread once that object is gone.
//
// Lifetime: the object must outlive its body. A destructor that finds the body still running detaches it,
// which is only sound when the process is ending anyway (a worker left waiting in Synchronize at exit).
class TThread
{
public:
    TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    virtual ~TThread();

    // First call starts the body; later calls lift a pause. Any thread.
    void Resume();
    // Asks the body to pause at its next safe point. Any thread; never blocks.
    void Suspend();
    // Sets the Terminated flag; nothing else (a paused body stays paused).
    void Terminate() { FTerminated.store(true, std::memory_order_relaxed); }
    bool Terminated() const { return FTerminated.load(std::memory_order_relaxed); }

    bool Started() const { return FStarted.load(std::memory_order_acquire); }
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // True while a pause is asked for (whether or not the body has reached a safe point yet).
    bool PauseRequested() const { return FPaused.load(std::memory_order_acquire); }
    // True while the body sits at a safe point waiting for Resume, or is parked for good at program end.
    bool IsPaused() const { return FHalted.load(std::memory_order_acquire); }

    // Waits until the body has returned. On the GUI thread it keeps serving events meanwhile, so the body's
    // Synchronize calls still run. Returns at once when the thread was never started, or was parked at
    // program end. Never call it from inside one of this thread's own synchronised steps: the body waits for
    // that step to return, so neither would ever go on.
    void WaitFor();

protected:
    virtual void Execute() = 0;

    // Worker side: run Method on the GUI thread and wait for it.
    void Synchronize(const std::function<void()>& Method);
    // Worker side: a safe point; blocks here while a pause is asked for.
    void CheckPause();

private:
    friend struct TThreadRegistry;
    void Run();
    // Program end (GUI thread): parks the body and waits, until Deadline at most, for it to reach a place
    // where it touches nothing more (a safe point, a synchronised call, or its end).
    void Park(std::chrono::steady_clock::time_point Deadline);
    // Worker side: never returns.
    [[noreturn]] void ParkForever();

    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FWake;
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FHalted{false};
    std::atomic<bool> FTerminated{false};
    bool FHadApp = false; // an application object existed when the body started
    bool FEnding = false; // parked at program end; under FLock
    bool FInSync = false; // waiting in Synchronize; under FLock
};
