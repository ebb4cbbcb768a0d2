// What the live capture's main thread sleeps on: capture output (the queue's wake-up) and a
// request to stop (Ctrl+C, SIGTERM). One back end per platform, chosen by the build.
#pragma once

#include <memory>

#include "serial/capture_queue.h"

namespace nec::tool {

class WakeAndStop final : public serial::Waker {
  public:
    // Takes over the stop requests for the life of the object: they wake Wait() instead of
    // ending the process.
    WakeAndStop();
    ~WakeAndStop();
    WakeAndStop(const WakeAndStop&) = delete;
    WakeAndStop& operator=(const WakeAndStop&) = delete;

    [[nodiscard]] bool Ok() const;
    // Capture thread: never waits, never allocates.
    void Wake() override;
    // Main thread: sleeps until woken; true once a stop was asked for.
    bool Wait();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nec::tool
