// The thread class at program end: the application object is created and destroyed inside each test.
#include "platform/TThread.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

std::unique_ptr<QCoreApplication> MakeApp()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

// Waits, without a time limit of its own, until Ready holds.
template <class F> void Await(F Ready)
{
    while (!Ready())
        std::this_thread::yield();
}

// A body that waits for Go, then asks for one synchronised step and records where it ran.
class LateSync : public TThread
{
public:
    std::atomic<bool> Go{false};
    std::atomic<bool> StepRan{false};
    std::atomic<bool> StepOnWorker{false};

protected:
    void Execute() override
    {
        Await([this] { return Go.load(); });
        const QThread* worker = QThread::currentThread();
        Synchronize([this, worker] {
            StepRan = true;
            StepOnWorker = QThread::currentThread() == worker;
        });
    }
};

class Looping : public TThread
{
public:
    std::atomic<int> Steps{0};

protected:
    void Execute() override
    {
        while (!Terminated()) {
            Steps.fetch_add(1);
            CheckPause();
        }
    }
};

} // namespace

// The windows a step would touch are gone with the application: the step must never run, least of all on
// the worker itself. (The thread objects are left alive, as the program leaves its threads.)
TEST(TThreadEnd, NoSynchronizedStepRunsOnceTheApplicationIsGone)
{
    auto app = MakeApp();
    auto* thread = new LateSync;
    thread->Resume();
    app.reset();
    thread->Go = true;
    Await([&] { return thread->IsPaused() || thread->Finished(); });
    EXPECT_FALSE(thread->StepRan);
    EXPECT_FALSE(thread->StepOnWorker);
    EXPECT_FALSE(thread->Finished());
    thread->WaitFor(); // parked for good: returns at once
}

// A body still running when the application object is destroyed is parked at its next safe point before
// the program's windows and statics go away, and stays parked.
TEST(TThreadEnd, RunningBodyParkedAtProgramEnd)
{
    auto app = MakeApp();
    auto* thread = new Looping;
    thread->Resume();
    Await([&] { return thread->Steps.load() > 0; });
    app.reset();
    EXPECT_TRUE(thread->IsPaused());
    thread->Resume();
    EXPECT_TRUE(thread->PauseRequested());
    thread->WaitFor();
    EXPECT_FALSE(thread->Finished());
}
