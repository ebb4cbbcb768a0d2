#include "tests/support/nec_waveform.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace nec::test {

FrameBytesArray NecBytes(std::uint8_t address, std::uint8_t command) {
    return {address, static_cast<std::uint8_t>(~address), command,
            static_cast<std::uint8_t>(~command)};
}

std::string HexBytes(const FrameBytesArray& bytes) {
    std::array<char, 9> text{};
    std::snprintf(text.data(), text.size(), "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2],
                  bytes[3]);
    return text.data();
}

std::uint8_t LengthMs(double us) {
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(std::floor(us / 1000.0)) & 0xFF);
}

NecEncoder::NecEncoder(NecTiming timing) : timing_(timing), rng_(timing.seed) {}

NecEncoder& NecEncoder::Element(bool mark, double us) {
    if (timing_.jitter > 0.0) {
        // From the generator's raw words, so every standard library draws the same values.
        const double unit = static_cast<double>(rng_() - std::mt19937::min()) /
                            static_cast<double>(std::mt19937::max() - std::mt19937::min());
        us += (2.0 * unit - 1.0) * timing_.jitter;
    }
    return Add(mark, us);
}

NecEncoder& NecEncoder::Frame(const FrameBytesArray& bytes) {
    Element(true, timing_.leaderMark);
    Element(false, timing_.startSpace);
    for (const std::uint8_t byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            Element(true, timing_.bitMark);
            Element(false, ((byte >> bit) & 1U) != 0 ? timing_.oneSpace : timing_.zeroSpace);
        }
    }
    return Element(true, timing_.bitMark);
}

NecEncoder& NecEncoder::Repeat() {
    Element(true, timing_.leaderMark);
    Element(false, timing_.repeatSpace);
    return Element(true, timing_.bitMark);
}

std::vector<TimedPeriod> NecEncoder::Take() {
    return std::exchange(periods_, {});
}

}  // namespace nec::test
