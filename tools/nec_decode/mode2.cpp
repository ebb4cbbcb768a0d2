#include "tools/nec_decode/mode2.h"

#include <cerrno>
#include <limits>

namespace nec::tool {
namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view TrimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) {
        ++i;
    }
    return s.substr(i);
}

std::string_view TakeWord(std::string_view& s) {
    std::size_t i = 0;
    while (i < s.size() && !IsBlank(s[i])) {
        ++i;
    }
    const std::string_view word = s.substr(0, i);
    s.remove_prefix(i);
    return word;
}

ParsedLine Fail(std::string_view why) {
    return {LineKind::Error, {}, why};
}

}  // namespace

ParsedLine ParseMode2Line(std::string_view line) {
    std::string_view rest = TrimLeft(line);
    if (rest.empty() || rest.front() == '#') {
        return {};
    }

    const std::string_view word = TakeWord(rest);
    PeriodKind kind{};
    if (word == "pulse") {
        kind = PeriodKind::Mark;
    } else if (word == "space" || word == "timeout") {
        kind = PeriodKind::Space;
    } else {
        return Fail(R"(expected "pulse N", "space N" or "timeout N")");
    }

    rest = TrimLeft(rest);
    const std::string_view number = TakeWord(rest);
    if (number.empty()) {
        return Fail("missing duration");
    }
    if (!TrimLeft(rest).empty()) {
        return Fail("unexpected text after the duration");
    }
    if (number.front() == '-') {
        bool digits = number.size() > 1;
        for (const char c : number.substr(1)) {
            digits = digits && IsDigit(c);
        }
        return Fail(digits ? "negative duration" : "duration is not a number");
    }

    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : number) {
        if (!IsDigit(c)) {
            return Fail("duration is not a number");
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMax - digit) / 10U) {
            return Fail("duration does not fit in 64 bits");
        }
        value = value * 10U + digit;
    }
    return {LineKind::Period, {kind, value}, {}};
}

bool LineReader::Refill() {
    if (eof_) {
        return false;
    }
    // Keep only the unfinished line, then append the next chunk behind it.
    buffer_.erase(0, pos_);
    pos_ = 0;
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + kReadChunk);
    errno = 0;
    const std::size_t got = std::fread(buffer_.data() + kept, 1, kReadChunk, in_);
    buffer_.resize(kept + got);
    if (got < kReadChunk) {
        eof_ = true;
        failed_ = std::ferror(in_) != 0;
        readErrno_ = failed_ ? errno : 0;
    }
    return got > 0;
}

bool LineReader::Next(std::string_view& line) {
    if (failed_) {
        return false;
    }
    std::size_t searchFrom = pos_;
    for (;;) {
        const std::size_t nl = buffer_.find('\n', searchFrom);
        if (nl != std::string::npos) {
            line = std::string_view(buffer_).substr(pos_, nl - pos_);
            pos_ = nl + 1;
            ++lineNumber_;
            return true;
        }
        const std::size_t scanned = buffer_.size() - pos_;
        if (!Refill()) {
            if (failed_ || pos_ == buffer_.size()) {
                return false;
            }
            // A last line without a terminator.
            line = std::string_view(buffer_).substr(pos_);
            pos_ = buffer_.size();
            ++lineNumber_;
            return true;
        }
        searchFrom = scanned;  // Refill moved the unfinished line to the front
    }
}

}  // namespace nec::tool
