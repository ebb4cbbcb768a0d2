// What the nec-decode tests add to tests/support: where the recordings are, traces of raw text,
// a reader fed in pieces, and NEC frames as mode2 text.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/nec_decode/recording.h"

namespace nec::test {

inline std::filesystem::path TestData() {
    return {NEC_TESTDATA_DIR};
}

// The text with control bytes shown as \xHH, for test traces.
inline std::string PrintableText(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            constexpr std::string_view kDigits = "0123456789ABCDEF";
            shown += "\\x";
            shown += kDigits[b >> 4U];
            shown += kDigits[b & 0x0FU];
        } else {
            shown += c;
        }
    }
    return shown;
}

// Hands the text out in pieces cut at the given offsets, as a pipe might; counts the reads.
class CutSource final : public tool::ByteSource {
  public:
    CutSource(std::string_view text, std::vector<std::size_t> cuts)
        : text_(text), cuts_(std::move(cuts)) {}
    Result Read(char* buffer, std::size_t size) override {
        ++reads;
        std::size_t end = text_.size();
        for (const std::size_t cut : cuts_) {
            if (cut > at_) {
                end = std::min(end, cut);
                break;
            }
        }
        const std::size_t n = std::min(size, end - at_);
        std::memcpy(buffer, text_.data() + at_, n);
        at_ += n;
        return {n, 0};
    }
    int reads = 0;

  private:
    std::string_view text_;
    std::vector<std::size_t> cuts_;
    std::size_t at_ = 0;
};

// One frame at nominal NEC timing as mode2 text, the bytes as sent; then with `reportGap` the
// 256.5 ms idle gap that makes the decoder report it.
inline std::string NecFrameMode2(const std::array<std::uint8_t, 4>& bytes, bool reportGap) {
    std::string text = "space 100000\npulse 9000\nspace 4500\n";
    for (const std::uint8_t byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            text +=
                ((byte >> bit) & 1U) != 0 ? "pulse 562\nspace 1688\n" : "pulse 562\nspace 563\n";
        }
    }
    text += "pulse 562\n";
    if (reportGap) {
        text += "space 256500\n";
    }
    return text;
}

// A plain NEC key press: address and command each followed by its complement.
inline std::string NecPressMode2(std::uint8_t address, std::uint8_t command, bool reportGap) {
    return NecFrameMode2({address, static_cast<std::uint8_t>(~address), command,
                          static_cast<std::uint8_t>(~command)},
                         reportGap);
}

}  // namespace nec::test
