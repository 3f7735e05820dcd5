// SPDX-License-Identifier: MIT
// A sleeper for transfers that run on a worker thread: it records the thread
// and length of every pause, and can hold the worker in one pause while the
// UI thread does something, until the test lets it go.
//
// A transfer that wrongly ran on the UI thread would hold that thread, so the
// UI side never runs: the hold then gives up after a long patience (so such a
// test fails instead of hanging) and ReleasedByTest() says so.
#pragma once

#include <QApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "device/sleeper.h"

namespace pelmora::test {

class HoldingSleeper : public Sleeper {
public:
    // The pauses so far, in milliseconds, with the one about to start last.
    using Pauses = std::vector<int>;

    // The first pause for which `when` holds (it runs on the worker) holds the
    // worker; `onHold` then runs on the UI thread (the sleeper's, which is the
// UI thread's) and must lead to Release().
    void HoldWhen(std::function<bool(const Pauses&)> when, std::function<void()> onHold)
    {
        when_ = std::move(when);
        onHold_ = std::move(onHold);
    }
    void HoldAt(int pauseNumber, std::function<void()> onHold)
    {
        HoldWhen([pauseNumber](const Pauses& p) { return static_cast<int>(p.size()) == pauseNumber; },
                 std::move(onHold));
    }
    void Release() { go_.release(); }

    void Sleep(std::chrono::milliseconds duration) override
    {
        bool hold = false;
        {
            const std::lock_guard lock(mutex_);
            threads_.push_back(QThread::currentThread());
            pauses_.push_back(static_cast<int>(duration.count()));
            hold = !held_ && when_ && when_(pauses_);
            held_ |= hold;
        }
        if (!hold)
            return;
        QMetaObject::invokeMethod(&uiSide_, onHold_, Qt::QueuedConnection);
        releasedByTest_ = go_.tryAcquire(1, kPatienceMs);
    }

    std::vector<QThread*> Threads() const
    {
        const std::lock_guard lock(mutex_);
        return threads_;
    }
    bool Held() const
    {
        const std::lock_guard lock(mutex_);
        return held_;
    }
    bool ReleasedByTest() const { return releasedByTest_; }

private:
    static constexpr int kPatienceMs = 10000;

    mutable std::mutex mutex_;
    std::vector<QThread*> threads_;
    Pauses pauses_;
    bool held_ = false;
    std::function<bool(const Pauses&)> when_;
    std::function<void()> onHold_;
    QSemaphore go_;
    // Lives on the UI thread: a hold still queued when the sleeper goes
    // (its test failed) goes with it.
    QObject uiSide_;
    std::atomic<bool> releasedByTest_{false};
};

}  // namespace pelmora::test
