// Recordings of IR signals as the common tools write them, read as marks and spaces in
// microseconds: LIRC mode2 text ("pulse 560", "space 1690", "timeout 125000"), ir-ctl's compact
// form ("+9000 -4500 +562 ... # timeout 125000") and Pronto hex learned codes
// ("0000 006D 0022 0002 0156 00AB ..."). The one reader of recordings: replay, tests and
// benchmarks all go through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nec::tool {

enum class PeriodKind : std::uint8_t { Mark, Space };

struct Period {
    PeriodKind kind = PeriodKind::Space;
    std::uint64_t micros = 0;
    friend constexpr bool operator==(const Period&, const Period&) = default;
};

// The capture's own measure with a 1 MHz counter: whole milliseconds, truncated, low eight
// bits kept.
[[nodiscard]] constexpr std::uint8_t LengthFromMicros(std::uint64_t micros) {
    return static_cast<std::uint8_t>((micros / 1000U) & 0xFFU);
}

enum class RecordingFormat : std::uint8_t { Mode2, IrCtl, Pronto };

// "mode2", "ir-ctl", "pronto": the names --input takes.
[[nodiscard]] std::string_view FormatName(RecordingFormat format);
[[nodiscard]] std::optional<RecordingFormat> FormatFromName(std::string_view name);

// The line, quoted for a message: control bytes, bytes that are not UTF-8 and C1 controls
// escaped as \xHH, a trailing CR or blank dropped, cut after at most `maxBytes` bytes of the
// line on a character boundary ("..." then marks the cut).
[[nodiscard]] std::string QuoteLine(std::string_view line, std::size_t maxBytes = 60);

// Where a recording's bytes come from.
class ByteSource {
  public:
    struct Result {
        std::size_t bytes = 0;  // 0 with error 0: the end of the input
        int error = 0;          // errno of a failed read
    };
    // Returns what is available now, at most `size` bytes; waits only while nothing is.
    virtual Result Read(char* buffer, std::size_t size) = 0;

  protected:
    ~ByteSource() = default;
};

// Text in memory, handed out `chunk` bytes at a time at most, as a pipe might.
class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::string_view text, std::size_t chunk = SIZE_MAX)
        : text_(text), chunk_(chunk == 0 ? 1 : chunk) {}
    Result Read(char* buffer, std::size_t size) override;

  private:
    std::string_view text_;
    std::size_t chunk_;
};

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

// Reads a recording from a byte source, period by period, through a fixed buffer: memory
// stays flat whatever the input, and each line is handed on as soon as its LF has arrived.
//
// A gap is one space, as the capture measures it from one edge to the next: the spaces between
// two marks are added up into one. That joins a kernel receiver's "timeout N" and the space
// after it, which on Linux since 2022 holds only the time since the timeout. So a line's last
// space is held back until a line with a mark, or the end of the input, shows that the gap is
// over; everything before it is handed on at once.
class RecordingReader {
  public:
    // No recording has lines this long; a longer one is an error, not a reason to grow.
    static constexpr std::size_t kMaxLine = 8192;
    static constexpr std::size_t kBlock = std::size_t{64} * 1024;

    enum class Status : std::uint8_t {
        Period,   // the next period, or the next line's periods, are given
        End,      // the input ended cleanly
        Error,    // see Error() and LineNumber()
        Stopped,  // the wait hook asked to stop
    };

    explicit RecordingReader(ByteSource& source,
                             std::optional<RecordingFormat> format = std::nullopt);

    // Called before every read that may wait for input (nothing complete is buffered). The
    // replay flushes its output there, so a stream's results show while it waits. Returning
    // false stops the reading.
    void SetWaitHook(std::function<bool()> hook) { waitHook_ = std::move(hook); }

    // The periods that the next line completes, valid until the next call: its own and the
    // gap held back before them, spaces joined; at the end of the input the held gap alone.
    Status NextLine(std::span<const Period>& periods);
    // One period at a time.
    Status Next(Period& period);

    // The line last read: the line of the error, or of the last span's periods but a gap
    // begun before it.
    [[nodiscard]] std::uint64_t LineNumber() const { return lineNumber_; }
    // The line that ended period `index` of the last span: for a gap, its last space's line.
    [[nodiscard]] std::uint64_t LineOf(std::size_t index) const {
        return index == 0 ? firstLine_ : lineNumber_;
    }
    // What went wrong, without the location; empty until a call returned Error.
    [[nodiscard]] const std::string& Error() const { return error_; }
    [[nodiscard]] std::optional<RecordingFormat> Format() const { return parser_.Format(); }

  private:
    Status NextText(std::string_view& line);
    [[gnu::noinline]] Status Fail(std::string_view what);
    // Joins runs of spaces in pending_ and holds its last space back.
    void JoinGaps();
    // Hands on the held gap alone; false when there is none.
    bool TakeHeldGap(std::span<const Period>& periods);

    ByteSource& source_;
    RecordingParser parser_;
    std::function<bool()> waitHook_;
    std::vector<char> buffer_;  // bytes [begin_, end_) not yet handed out
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t scanned_ = 0;  // no LF in [begin_, scanned_)
    bool eof_ = false;
    std::uint64_t lineNumber_ = 0;
    std::vector<Period> pending_;  // periods of the current line
    bool holding_ = false;         // a gap whose end has not been read yet
    std::uint64_t held_ = 0;       // its length so far
    std::uint64_t heldLine_ = 0;   // the line of its last space
    std::uint64_t firstLine_ = 0;  // the line of the last span's first period
    std::span<const Period> lineView_;
    std::size_t nextPending_ = 0;  // Next()'s place in lineView_
    std::string error_;
};

}  // namespace nec::tool
