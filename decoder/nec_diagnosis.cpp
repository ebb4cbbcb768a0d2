#include "decoder/nec_diagnosis.h"

#include <algorithm>
#include <cmath>

#include "decoder/nec_decoder.h"

namespace nec::analysis {
namespace {

// The period against [low, high] whole milliseconds; a Miss when it falls outside.
void Check(std::vector<Miss>& misses, Element element, int bit, double micros, std::uint8_t low,
           std::uint8_t high) {
    const auto us = static_cast<std::uint64_t>(std::llround(std::max(micros, 0.0)));
    const std::uint8_t reads = WindowLength(us);
    if (reads >= low && reads <= high) {
        return;
    }
    // Frames are far shorter than the 256 ms at which lengths wrap, so the window meant is
    // the first one.
    const auto lowUs = static_cast<std::int64_t>(low) * 1000;
    const auto highUs = static_cast<std::int64_t>(high) * 1000 + 999;
    const auto at = static_cast<std::int64_t>(us);
    const std::int64_t by = at < lowUs ? at - lowUs : at - highUs;
    misses.push_back({element, bit, static_cast<std::uint32_t>(us), low, high, reads, by});
}

}  // namespace

std::vector<Miss> DiagnoseFrame(const Frame& frame) {
    std::vector<Miss> misses;
    const auto& p = frame.periods;
    Check(misses, Element::LeaderMark, -1, p[0], kLeaderMarkMin, kLeaderMarkMax);
    Check(misses, Element::LeaderSpace, -1, p[1], kStartSpace, kStartSpace);
    for (int bit = 0; bit < kFrameBits; ++bit) {
        const bool one = ((frame.bytes[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1U) != 0;
        const double space = p[3 + 2 * static_cast<std::size_t>(bit)];
        if (one) {
            Check(misses, Element::OneSpace, bit, space, kBit1Space, kBit1Space);
        } else {
            Check(misses, Element::ZeroSpace, bit, space, kBit0Space, kBit0Space);
        }
    }
    return misses;
}

std::vector<Miss> DiagnoseRepeat(const Repeat& repeat) {
    std::vector<Miss> misses;
    Check(misses, Element::LeaderMark, -1, repeat.mark, kLeaderMarkMin, kLeaderMarkMax);
    Check(misses, Element::RepeatSpace, -1, repeat.space, kRepeatSpace, kRepeatSpace);
    return misses;
}

std::string ElementName(const Miss& miss) {
    switch (miss.element) {
        case Element::LeaderMark:
            return "leader mark";
        case Element::LeaderSpace:
            return "leader space";
        case Element::ZeroSpace:
            return "zero-space of bit " + std::to_string(miss.bit);
        case Element::OneSpace:
            return "one-space of bit " + std::to_string(miss.bit);
        case Element::RepeatSpace:
            return "repeat space";
    }
    return "period";
}

std::string Describe(const Miss& miss) {
    std::string text = ElementName(miss);
    text += ' ';
    text += std::to_string(miss.micros);
    text += miss.byMicros < 0 ? " us: under the " : " us: over the ";
    text += std::to_string(miss.windowLow);
    if (miss.windowHigh != miss.windowLow) {
        text += "..";
        text += std::to_string(miss.windowHigh);
    }
    text += " ms window (";
    text += std::to_string(static_cast<unsigned>(miss.windowLow) * 1000U);
    text += '-';
    text += std::to_string(static_cast<unsigned>(miss.windowHigh) * 1000U + 999U);
    text += " us) by ";
    text += std::to_string(miss.byMicros < 0 ? -miss.byMicros : miss.byMicros);
    text += " us, reads as ";
    text += std::to_string(miss.reads);
    text += " ms";
    return text;
}

}  // namespace nec::analysis
