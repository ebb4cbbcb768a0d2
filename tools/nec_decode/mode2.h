// LIRC mode2 text: one period per line ("pulse 560", "space 1690", "timeout 125000"),
// durations in microseconds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace nec::tool {

enum class PeriodKind : std::uint8_t { Mark, Space };

struct Period {
    PeriodKind kind = PeriodKind::Space;
    std::uint64_t micros = 0;
    friend constexpr bool operator==(const Period&, const Period&) = default;
};

enum class LineKind : std::uint8_t { Period, Skip, Error };

struct ParsedLine {
    LineKind kind = LineKind::Skip;
    Period period;
    std::string_view error;  // static text, set for LineKind::Error
};

// "pulse N" is a mark, "space N" and "timeout N" spaces; blank lines and '#' comments are
// skipped. Whitespace around the words (and a trailing CR) is tolerated.
[[nodiscard]] ParsedLine ParseMode2Line(std::string_view line);

// The capture's own measure with a 1 MHz counter: whole milliseconds, truncated, low eight
// bits kept.
[[nodiscard]] constexpr std::uint8_t LengthFromMicros(std::uint64_t micros) {
    return static_cast<std::uint8_t>((micros / 1000U) & 0xFFU);
}

// Reads a stream line by line through a fixed buffer, so a recording of any size is never
// held in memory at once. Lines may end in LF or CRLF; the terminator is not part of the line.
class LineReader {
  public:
    explicit LineReader(std::FILE* in) : in_(in) {}

    // False at the end of the input or on a read error (see Failed()).
    bool Next(std::string_view& line);
    [[nodiscard]] bool Failed() const { return failed_; }
    // errno of the failed read, 0 when unknown.
    [[nodiscard]] int ReadErrno() const { return readErrno_; }
    [[nodiscard]] std::uint64_t LineNumber() const { return lineNumber_; }

  private:
    bool Refill();

    std::FILE* in_;
    std::string buffer_;  // bytes read but not yet handed out start at pos_
    std::size_t pos_ = 0;
    std::uint64_t lineNumber_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    int readErrno_ = 0;
};

}  // namespace nec::tool
