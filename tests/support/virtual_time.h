// Virtual time for the capture: one counter that the clock reads, the report's pause advances
// and the fake lines jump forward, so every measured period is exact.
#pragma once

#include <cstdint>
#include <map>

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
    std::int64_t Now() override {
        const std::int64_t reading = now;
        if (const auto held = holdUps_.find(++readings); held != holdUps_.end()) {
            now += held->second;
        }
        return reading;
    }
    void SleepMs(unsigned ms) override {
        now += static_cast<std::int64_t>(ms) * kTicksPerMs;
        ++pauses;
    }

    // The capture is held up (preempted, say) right after its n-th reading of the counter
    // (1-based): whatever it does next, its next wait included, happens `ticks` later.
    void HoldUpAfterReading(int reading, std::int64_t ticks) { holdUps_[reading] = ticks; }

    std::int64_t now;
    int pauses = 0;
    int readings = 0;

  private:
    std::int64_t frequency_;
    std::map<int, std::int64_t> holdUps_;
};

}  // namespace nec::test
