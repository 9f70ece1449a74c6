#include "platform/TThread.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// A body that counts its steps, with a safe point after each, until it is terminated.
class CountingThread : public TThread
{
public:
    std::atomic<int> Steps{0};
    std::atomic<bool> Ran{false};

protected:
    void Execute() override
    {
        Ran = true;
        while (!Terminated()) {
            Steps.fetch_add(1);
            CheckPause();
        }
    }
};

// A body that runs a given function on the GUI thread through Synchronize and records where it ran.
class SyncThread : public TThread
{
public:
    std::function<void()> Step;
    QThread* RanOn = nullptr;
    bool WorkerSawResult = false;
    int Value = 0;
    void SyncHere(const std::function<void()>& f) { Synchronize(f); }

protected:
    void Execute() override
    {
        Synchronize([this] {
            RanOn = QThread::currentThread();
            Value = 42;
        });
        WorkerSawResult = Value == 42;
    }
};

class ThrowingSync : public TThread
{
public:
    bool Caught = false;

protected:
    void Execute() override
    {
        try {
            Synchronize([] { throw std::runtime_error("step failed"); });
        } catch (const std::runtime_error&) {
            Caught = true;
        }
    }
};

class ThrowingBody : public TThread
{
protected:
    void Execute() override { throw std::runtime_error("body failed"); }
};

} // namespace

TEST(TThread, CreatedSuspendedRunsNothingUntilResume)
{
    CountingThread t;
    QCoreApplication::processEvents();
    EXPECT_FALSE(t.Started());
    EXPECT_FALSE(t.Ran);
    t.WaitFor(); // never started: returns at once
    t.Resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.Steps.load() > 0; }));
    t.Terminate();
    EXPECT_TRUE(t.Terminated());
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
}

TEST(TThread, SynchronizeRunsOnGuiThreadAndWorkerWaits)
{
    SyncThread t;
    t.Resume();
    t.WaitFor(); // serves the queued call while waiting
    EXPECT_EQ(t.RanOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(t.WorkerSawResult);
}

TEST(TThread, SynchronizeOnGuiThreadRunsDirectly)
{
    SyncThread t;
    bool ran = false;
    t.SyncHere([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(TThread, ExceptionOfSynchronizedStepReachesWorker)
{
    ThrowingSync t;
    t.Resume();
    t.WaitFor();
    EXPECT_TRUE(t.Caught);
}

TEST(TThread, ExceptionEscapingTheBodyEndsOnlyTheThread)
{
    ThrowingBody t;
    t.Resume();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
}

TEST(TThread, PauseHaltsAtSafePointAndResumeGoesOn)
{
    CountingThread t;
    t.Resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.Steps.load() > 0; }));

    // Pause and resume are asked for from a third thread; the GUI thread stays free all along.
    std::thread other([&] { t.Suspend(); });
    other.join();
    EXPECT_TRUE(t.PauseRequested());
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.IsPaused(); }));
    const int halted = t.Steps.load();
    QCoreApplication::processEvents();
    EXPECT_EQ(t.Steps.load(), halted);
    EXPECT_TRUE(t.IsPaused());

    std::thread resumer([&] { t.Resume(); });
    resumer.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.Steps.load() > halted + 10; }));
    EXPECT_FALSE(t.IsPaused());
    t.Terminate();
    t.WaitFor();
}

TEST(TThread, SuspendBeforeStartHaltsAtFirstSafePoint)
{
    CountingThread t;
    t.Suspend();
    t.Resume(); // starts and lifts the pause together
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.Steps.load() > 0; }));
    t.Suspend();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.IsPaused(); }));
    t.Terminate(); // a paused body stays paused until resumed
    EXPECT_FALSE(t.Finished());
    t.Resume();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
}
