// A mark or a space and its length in microseconds, as a device timed it or a recording gives
// it. Every source of timed periods (a kernel IR receiver, a recording) hands over this one
// type; the capture's own counter measurements stay in ticks until they are converted.
#pragma once

#include <cstdint>

namespace nec {

// Timeout: a receiver's timeout, a space that the spaces after it continue. Only a recording's
// parser gives it; the reader and the device back ends hand every idle gap on as one Space.
enum class PeriodKind : std::uint8_t { Mark, Space, Timeout };

struct Period {
    PeriodKind kind = PeriodKind::Space;
    std::uint64_t micros = 0;

    [[nodiscard]] constexpr bool IsMark() const { return kind == PeriodKind::Mark; }
    friend constexpr bool operator==(const Period&, const Period&) = default;
};

}  // namespace nec
