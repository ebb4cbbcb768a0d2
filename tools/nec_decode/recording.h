// Recordings of IR signals as the common tools write them, read as marks and spaces in
// microseconds: LIRC mode2 text, ir-ctl's compact form and Pronto hex (recording_parser.h).
// The one reader of recordings: replay, tests and benchmarks all go through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/nec_decode/line_reader.h"
#include "tools/nec_decode/recording_parser.h"
#include "tools/nec_decode/text.h"

namespace nec::tool {

// Reads a recording from a byte source, period by period, through a fixed buffer: memory
// stays flat whatever the input, and each line is handed on as soon as its LF has arrived.
//
// A receiver's timeout and the spaces after it, up to the next mark, are one gap, one space:
// on Linux since 2022 the space after "timeout N" holds only the time since the timeout. So a
// gap begun by a timeout is held back until a line with a mark, or the end of the input,
// shows that it is over; everything before it is handed on at once. Other spaces are handed
// on one by one, as the capture measured them: two in a row are two spaces (nec-decode
// --record writes them so when a mark was too short for the capture to see).
class RecordingReader {
  public:
    static constexpr std::size_t kMaxLine = LineReader::kMaxLine;
    static constexpr std::size_t kBlock = LineReader::kBlock;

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
    void SetWaitHook(std::function<bool()> hook) { lines_.SetWaitHook(std::move(hook)); }

    // The periods that the next line completes, valid until the next call: its own and the
    // gap held back before them, each timeout joined with the spaces after it; at the end of
    // the input the held gap alone. Marks and spaces only.
    Status NextLine(std::span<const Period>& periods);
    // One period at a time.
    Status Next(Period& period);

    // The line last read: the line of the error, or of the last span's periods but a gap
    // begun before it.
    [[nodiscard]] std::uint64_t LineNumber() const { return lines_.LineNumber(); }
    // The line that ended period `index` of the last span: for a gap, its last space's line.
    [[nodiscard]] std::uint64_t LineOf(std::size_t index) const {
        return index == 0 ? firstLine_ : lines_.LineNumber();
    }
    // What went wrong, without the location; empty until a call returned Error.
    [[nodiscard]] const std::string& Error() const { return lines_.Error(); }
    [[nodiscard]] std::optional<RecordingFormat> Format() const { return parser_.Format(); }

  private:
    // Joins each timeout in pending_ with the spaces after it; holds an open gap back.
    void JoinGaps();
    // Hands on the held gap alone; false when there is none.
    bool TakeHeldGap(std::span<const Period>& periods);

    LineReader lines_;
    RecordingParser parser_;
    std::vector<Period> pending_;  // periods of the current line
    bool holding_ = false;         // a timeout's gap whose end has not been read yet
    std::uint64_t held_ = 0;       // its length so far
    std::uint64_t heldLine_ = 0;   // the line of its last space
    std::uint64_t firstLine_ = 0;  // the line of the last span's first period
    std::span<const Period> lineView_;
    std::size_t nextPending_ = 0;  // Next()'s place in lineView_
};

}  // namespace nec::tool
