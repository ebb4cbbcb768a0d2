// Virtual time for the capture: one counter that the clock reads, the report's pause advances
// and the fake lines jump forward, so every measured period is exact.
#pragma once

#include <cstdint>

#include "decoder/output.h"
#include "serial/port.h"

namespace nec::test {

// Ten ticks per microsecond, like the Windows counter.
inline constexpr std::int64_t kTicksPerUs = 10;
inline constexpr std::int64_t kTicksPerMs = 1000 * kTicksPerUs;
inline constexpr std::int64_t kFrequency = kTicksPerUs * 1'000'000;

// Counter and report pause share one virtual time.
class VirtualTime final : public serial::Clock, public Sleeper {
  public:
    explicit VirtualTime(std::int64_t start = 0, std::int64_t frequency = kFrequency)
        : now(start), frequency_(frequency) {}

    std::int64_t Frequency() override { return frequency_; }
    std::int64_t Now() override { return now; }
    void SleepMs(unsigned ms) override {
        now += static_cast<std::int64_t>(ms) * kTicksPerMs;
        ++pauses;
    }

    std::int64_t now;
    int pauses = 0;

  private:
    std::int64_t frequency_;
};

}  // namespace nec::test
