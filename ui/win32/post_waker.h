// Wakes the window's thread from the capture thread with a posted message: PostMessage only
// queues it and returns, so the capture never waits for the window.
#pragma once

#include <windows.h>

#include <atomic>

#include "serial/capture_queue.h"

namespace nec::ui::win32 {

class PostMessageWaker final : public serial::Waker {
  public:
    // Window's thread, before the first capture starts: where the wake-up goes.
    void Attach(HWND target, UINT message) {
        message_.store(message, std::memory_order_relaxed);
        target_.store(target, std::memory_order_release);
    }

    // Capture thread. The queue calls this once per drain, so at most one message waits.
    void Wake() override {
        HWND target = target_.load(std::memory_order_acquire);
        if (target != nullptr) {
            PostMessageW(target, message_.load(std::memory_order_relaxed), 0, 0);
        }
    }

  private:
    std::atomic<HWND> target_{nullptr};
    std::atomic<UINT> message_{0};
};

}  // namespace nec::ui::win32
