// A port's wait that blocks until interrupted, as a blocking syscall does until a signal ends it;
// for the fake ports of the Start/Stop tests and benchmarks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "serial/port.h"

namespace nec::test {

// An interruption that comes while nobody waits is lost, as a signal between two syscalls
// would be: the capture's Stop must cope with that.
class BlockingWait {
  public:
    // Blocks until Interrupt finds it waiting. Counts itself in `entered` once it is waiting,
    // so an Interrupt made after the count is seen always ends it.
    serial::WaitResult Wait(std::atomic<int>& entered) {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        entered.fetch_add(1);
        cv_.wait(lock, [this] { return interrupted_; });
        interrupted_ = false;
        waiting_ = false;
        return serial::WaitResult::Interrupted;
    }

    void Interrupt() {
        const std::lock_guard lock(mutex_);
        if (waiting_) {
            interrupted_ = true;
            cv_.notify_one();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool waiting_ = false;
    bool interrupted_ = false;
};

}  // namespace nec::test
