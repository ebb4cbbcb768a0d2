// What watches the measured periods beside the window's decoder (nec-decode --learn and the
// exports).
#pragma once

#include <cstdint>

#include "serial/capture_queue.h"

namespace nec::tool {

// Sees every period in order, on the main thread, beside the window's decoder: replay hands
// over each one it reads, the live capture each one it measured.
class PeriodObserver {
  public:
    virtual void Period(bool mark, std::uint64_t micros) = 0;
    // Live only: the capture runs; `waker` wakes the main thread from any thread.
    virtual void CaptureStarted(serial::Waker& /*waker*/) {}
    // Live only: after each wake-up of the main thread.
    virtual void Poll() {}
    // Live only: true ends the capture, as a stop request does.
    [[nodiscard]] virtual bool Finished() const { return false; }

  protected:
    ~PeriodObserver() = default;
};

}  // namespace nec::tool
