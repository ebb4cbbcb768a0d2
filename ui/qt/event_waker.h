// Wakes the window's thread from the capture thread through a Linux eventfd, which the
// window's event loop watches with a QSocketNotifier: no polling, and Wake() is one write.
#pragma once

#include "serial/capture_queue.h"

namespace nec::ui {

class EventFdWaker final : public serial::Waker {
  public:
    EventFdWaker();
    ~EventFdWaker();
    EventFdWaker(const EventFdWaker&) = delete;
    EventFdWaker& operator=(const EventFdWaker&) = delete;

    // Capture thread: a non-blocking write; never allocates.
    void Wake() override;

    // Window's thread: the descriptor to watch, and the read that re-arms it.
    [[nodiscard]] int Fd() const { return fd_; }
    void Acknowledge();

  private:
    int fd_;
};

}  // namespace nec::ui
