#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// The worker threads of one window, of a TThread class with a Form member that its synchronised steps check.
// Nothing waits for a thread while the window lives: finished threads are freed when the next one is added, and
// those still running are waited for when the window is destroyed.
template <class T> class TFormThreadList
{
public:
    TFormThreadList() = default;
    TFormThreadList(const TFormThreadList&) = delete;
    TFormThreadList& operator=(const TFormThreadList&) = delete;

    ~TFormThreadList()
    {
        // The window is going away: the threads still running may not touch it. Their synchronised steps are the
        // only events they wait for, so only those are served while waiting.
        for (auto& thread : Threads) {
            thread->Form = nullptr;
            // Work that can be abandoned is, so that the window's end waits for none of it.
            if constexpr (requires { thread->Abandon(); })
                thread->Abandon();
        }
        for (auto& thread : Threads)
            while (thread->Started() && !thread->Finished()) {
                if (QCoreApplication* app = QCoreApplication::instance())
                    QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
    }

    // Takes ownership and frees the threads whose bodies have ended.
    void Add(T* thread)
    {
        std::erase_if(Threads, [](const std::unique_ptr<T>& t) { return t->Finished(); });
        Threads.emplace_back(thread);
    }
    int Count() const { return static_cast<int>(Threads.size()); }
    // Threads whose bodies have not ended yet.
    int RunningCount() const
    {
        return static_cast<int>(
            std::count_if(Threads.begin(), Threads.end(), [](const auto& thread) { return !thread->Finished(); }));
    }

private:
    std::vector<std::unique_ptr<T>> Threads;
};
