// A recording's bytes to lines, through a fixed buffer: memory stays flat whatever the input,
// and each line is handed on as soon as its LF has arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nec::tool {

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

class LineReader {
  public:
    // No recording has lines this long; a longer one is an error, not a reason to grow.
    static constexpr std::size_t kMaxLine = 8192;
    static constexpr std::size_t kBlock = std::size_t{64} * 1024;

    enum class Status : std::uint8_t {
        Line,     // the next line is given
        End,      // the input ended cleanly
        Error,    // see Error() and LineNumber()
        Stopped,  // the wait hook asked to stop
    };

    explicit LineReader(ByteSource& source) : source_(source), buffer_(kBlock + kMaxLine) {}

    // Called before every read that may wait for input (no complete line is buffered).
    // Returning false stops the reading.
    void SetWaitHook(std::function<bool()> hook) { waitHook_ = std::move(hook); }

    // The next line without its LF (a last line may lack it); valid until the next call.
    Status Next(std::string_view& line);
    // Ends the reading with an error at the current line: every later call returns Error.
    [[gnu::noinline]] Status Fail(std::string_view what);

    // The line last given, or of the error.
    [[nodiscard]] std::uint64_t LineNumber() const { return lineNumber_; }
    // What went wrong, without the location; empty until a call returned Error.
    [[nodiscard]] const std::string& Error() const { return error_; }

  private:
    ByteSource& source_;
    std::function<bool()> waitHook_;
    std::vector<char> buffer_;  // bytes [begin_, end_) not yet handed out
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t scanned_ = 0;  // no LF in [begin_, scanned_)
    bool eof_ = false;
    std::uint64_t lineNumber_ = 0;
    std::string error_;
};

}  // namespace nec::tool
