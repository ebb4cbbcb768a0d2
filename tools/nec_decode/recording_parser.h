// Lines of a recording to periods, one format at a time: LIRC mode2 text ("pulse 560",
// "space 1690", "timeout 125000"), ir-ctl's compact form ("+9000 -4500 +562 ... # timeout
// 125000") and Pronto hex learned codes ("0000 006D 0022 0002 0156 00AB ...").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/period.h"

namespace nec::tool {

// The capture's own measure with a 1 MHz counter: whole milliseconds, truncated, low eight
// bits kept.
[[nodiscard]] constexpr std::uint8_t LengthFromMicros(std::uint64_t micros) {
    return static_cast<std::uint8_t>((micros / 1000U) & 0xFFU);
}

enum class RecordingFormat : std::uint8_t { Mode2, IrCtl, Pronto };

// "mode2", "ir-ctl", "pronto": the names --input takes.
[[nodiscard]] std::string_view FormatName(RecordingFormat format);
[[nodiscard]] std::optional<RecordingFormat> FormatFromName(std::string_view name);

// Turns lines into periods. The first meaningful line (not blank, not a comment) decides the
// format unless one is forced; every later line must then be of that format.
class RecordingParser {
  public:
    explicit RecordingParser(std::optional<RecordingFormat> forced = std::nullopt)
        : format_(forced), forced_(forced.has_value()) {}

    // Appends the periods of one line (without its LF) to `out`, all or none. False when the
    // line is wrong; Error() then says why, the line quoted at the end.
    bool Parse(std::string_view line, std::uint64_t lineNumber, std::vector<Period>& out);

    [[nodiscard]] std::optional<RecordingFormat> Format() const { return format_; }
    [[nodiscard]] const std::string& Error() const { return why_; }

  private:
    bool Mode2(std::string_view rest, std::vector<Period>& out);
    bool IrCtl(std::string_view rest, std::vector<Period>& out);
    bool Pronto(std::string_view rest, std::vector<Period>& out);
    // Out of line, so the per-line path carries none of the message building.
    [[gnu::noinline]] bool Fail(std::string_view why);
    [[gnu::noinline]] void Explain(std::string_view rest, std::string_view line);
    [[nodiscard]] std::string Mismatch(std::string_view rest) const;

    std::optional<RecordingFormat> format_;
    bool forced_;
    std::uint64_t formatLine_ = 0;  // the line that decided the format
    // ir-ctl: whether the last period read was a space, so a "timeout" comment after the
    // space ir-ctl now writes itself adds no second one.
    bool lastWasSpace_ = false;
    std::vector<std::uint16_t> words_;  // Pronto words of the line, kept for their capacity
    std::string why_;
};

}  // namespace nec::tool
