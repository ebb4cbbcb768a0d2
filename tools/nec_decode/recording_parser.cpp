#include "tools/nec_decode/recording_parser.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "tools/nec_decode/text.h"

namespace nec::tool {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Pronto's time base: a carrier period is the frequency word times this many microseconds.
constexpr std::uint64_t kProntoUnitPicos = 241246;  // 0.241246 us

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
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

// An unsigned decimal; the reason when it is not one.
std::string_view ParseDecimal(std::string_view digits, std::uint64_t& value) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    value = 0;
    if (digits.empty()) {
        return "missing duration";
    }
    for (const char c : digits) {
        if (!IsDigit(c)) {
            return "duration is not a number";
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMax - digit) / 10U) {
            return "duration does not fit in 64 bits";
        }
        value = value * 10U + digit;
    }
    return {};
}

// Four hex digits, as every Pronto word is written.
std::optional<std::uint16_t> ProntoWord(std::string_view word) {
    if (word.size() != 4) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : word) {
        const int digit = HexValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16U + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

// Lines LIRC's mode2 prints about itself before the periods: run as root, the warning first;
// the last two on standard error, which `2>&1` brings along.
bool IsMode2Banner(std::string_view line) {
    constexpr std::array<std::string_view, 5> kBanners = {
        "Warning: Running as root.", "Using driver ", "Using raw access on device ",
        "Using device: ", "Trying device: "};
    return std::any_of(kBanners.begin(), kBanners.end(),
                       [line](std::string_view b) { return line.starts_with(b); });
}

// The format a meaningful line (trimmed, not a comment) is written in, if any.
std::optional<RecordingFormat> Detect(std::string_view line) {
    if (line.front() == '+' || line.front() == '-') {
        return RecordingFormat::IrCtl;
    }
    std::string_view rest = line;
    const std::string_view word = TakeWord(rest);
    if (word == "pulse" || word == "space" || word == "timeout" || word == "carrier" ||
        word == "frequency" || IsMode2Banner(line)) {
        return RecordingFormat::Mode2;
    }
    if (ProntoWord(word)) {
        return RecordingFormat::Pronto;
    }
    return std::nullopt;
}

std::string_view ProntoTypeName(std::uint16_t type) {
    switch (type) {
        case 0x0100:
            return "learned, unmodulated";
        case 0x5000:
            return "RC5";
        case 0x5001:
            return "RC5x";
        case 0x6000:
            return "RC6";
        case 0x6001:
            return "RC6A";
        case 0x900A:
            return "NEC";
        default:
            return {};
    }
}

// "timeout N" inside an ir-ctl comment ("# timeout 125000", "# carrier 38000Hz, timeout
// 125000").
std::optional<std::uint64_t> TimeoutInComment(std::string_view comment) {
    constexpr std::string_view kWord = "timeout";
    for (std::size_t at = comment.find(kWord); at != std::string_view::npos;
         at = comment.find(kWord, at + 1)) {
        const bool wordStart = at == 0 || IsBlank(comment[at - 1]) || comment[at - 1] == ',';
        std::string_view rest = comment.substr(at + kWord.size());
        if (!wordStart || rest.empty() || !IsBlank(rest.front())) {
            continue;
        }
        rest = TrimLeft(rest);
        // The number ends at a blank, a comma ("timeout 125000, carrier 38000Hz", with or
        // without a blank after it) or the end.
        std::size_t end = 0;
        while (end < rest.size() && !IsBlank(rest[end]) && rest[end] != ',') {
            ++end;
        }
        std::uint64_t value = 0;
        if (ParseDecimal(rest.substr(0, end), value).empty()) {
            return value;
        }
    }
    return std::nullopt;
}

// One UTF-8 character at the start of `s` that is safe to show on a terminal: its length, or

}  // namespace

std::string_view FormatName(RecordingFormat format) {
    switch (format) {
        case RecordingFormat::Mode2:
            return "mode2";
        case RecordingFormat::IrCtl:
            return "ir-ctl";
        case RecordingFormat::Pronto:
            return "pronto";
    }
    return "?";
}

std::optional<RecordingFormat> FormatFromName(std::string_view name) {
    for (const auto format :
         {RecordingFormat::Mode2, RecordingFormat::IrCtl, RecordingFormat::Pronto}) {
        if (name == FormatName(format)) {
            return format;
        }
    }
    return std::nullopt;
}

bool RecordingParser::Parse(std::string_view line, std::uint64_t lineNumber,
                            std::vector<Period>& out) {
    if (line.starts_with(kBom)) {
        line.remove_prefix(kBom.size());
    }
    const std::string_view rest = TrimLeft(line);
    if (rest.empty()) {
        return true;
    }
    if (!format_) {
        if (rest.front() == '#') {
            return true;
        }
        format_ = Detect(rest);
        if (!format_) {
            return Fail(
                WithQuote(R"(not a recording: expected LIRC mode2 ("pulse N", "space N"), ir-ctl )"
                          R"(("+N -N ...") or Pronto hex ("0000 006D ..."))",
                          line));
        }
        formatLine_ = lineNumber;
    }
    bool ok = false;
    switch (*format_) {
        case RecordingFormat::Mode2:
            ok = Mode2(rest, out);
            break;
        case RecordingFormat::IrCtl:
            ok = IrCtl(rest, out);
            break;
        case RecordingFormat::Pronto:
            ok = Pronto(rest, out);
            break;
    }
    if (!ok) {
        Explain(rest, line);
    }
    return ok;
}

void RecordingParser::Explain(std::string_view rest, std::string_view line) {
    if (std::string other = Mismatch(rest); !other.empty()) {
        why_ = std::move(other);
    }
    why_ = WithQuote(why_, line);
}

bool RecordingParser::Fail(std::string_view why) {
    why_ = why;
    return false;
}

// A line that is plainly of another format than the recording's: say so rather than how it
// fails the recording's own.
std::string RecordingParser::Mismatch(std::string_view rest) const {
    const auto other = Detect(rest);
    if (!other || other == format_ || rest.front() == '#') {
        return {};
    }
    const auto withArticle = [](RecordingFormat f) {
        return std::string(f == RecordingFormat::IrCtl ? "an " : "a ") + std::string(FormatName(f));
    };
    std::string text = withArticle(*other);
    text += " line in ";
    text += withArticle(*format_);
    text += " recording (";
    text +=
        forced_ ? std::string("as --input says") : "decided by line " + std::to_string(formatLine_);
    text += ')';
    return text;
}

bool RecordingParser::Mode2(std::string_view rest, std::vector<Period>& out) {
    // The line nearly every mode2 recording is made of, "pulse N" or "space N", taken without
    // the general path below; anything else falls through to it.
    if (rest.size() > 6 && rest[5] == ' ' && IsDigit(rest[6])) {
        const bool pulse = rest.starts_with("pulse");
        if (pulse || rest.starts_with("space")) {
            std::string_view number = rest.substr(6);
            while (IsBlank(number.back())) {
                number.remove_suffix(1);
            }
            std::uint64_t value = 0;
            if (ParseDecimal(number, value).empty()) {
                out.push_back({pulse ? PeriodKind::Mark : PeriodKind::Space, value});
                return true;
            }
        }
    }
    if (rest.front() == '#') {
        return true;
    }
    const std::string_view whole = rest;
    const std::string_view word = TakeWord(rest);
    PeriodKind kind{};
    if (word == "pulse") {
        kind = PeriodKind::Mark;
    } else if (word == "space") {
        kind = PeriodKind::Space;
    } else if (word == "timeout") {
        kind = PeriodKind::Timeout;
    } else if (word == "carrier" || word == "frequency") {
        // The carrier does not matter to a receiver module's output.
        std::uint64_t hertz = 0;
        rest = TrimLeft(rest);
        const std::string_view number = TakeWord(rest);
        if (!ParseDecimal(number, hertz).empty() || !TrimLeft(rest).empty()) {
            return Fail(std::string("expected \"") + std::string(word) + " N\" (N in Hz)");
        }
        return true;
    } else if (IsMode2Banner(whole)) {
        return true;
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
        const std::string_view digits = number.substr(1);
        const bool allDigits =
            !digits.empty() && std::all_of(digits.begin(), digits.end(), IsDigit);
        return Fail(allDigits ? "negative duration" : "duration is not a number");
    }
    std::uint64_t value = 0;
    if (const std::string_view why = ParseDecimal(number, value); !why.empty()) {
        return Fail(why);
    }
    out.push_back({kind, value});
    return true;
}

bool RecordingParser::IrCtl(std::string_view rest, std::vector<Period>& out) {
    const std::size_t start = out.size();
    bool lastWasSpace = lastWasSpace_;
    for (rest = TrimLeft(rest); !rest.empty(); rest = TrimLeft(rest)) {
        if (rest.front() == '#') {
            // ir-ctl ends a burst with its receiver's timeout: an idle space of that length,
            // unless it wrote the space itself just before, which then is the timeout.
            if (const auto timeout = TimeoutInComment(rest.substr(1)); timeout && !lastWasSpace) {
                out.push_back({PeriodKind::Timeout, *timeout});
                lastWasSpace = true;
            } else if (timeout && out.size() > start) {
                out.back().kind = PeriodKind::Timeout;
            }
            break;
        }
        const char sign = rest.front();
        std::uint64_t value = 0;
        // The common word, a sign and digits, read in one pass; anything else is an error,
        // worded below.
        std::size_t end = 1;
        bool fits = true;
        for (; end < rest.size() && IsDigit(rest[end]); ++end) {
            const auto digit = static_cast<std::uint64_t>(rest[end] - '0');
            fits = fits && value <= (std::numeric_limits<std::uint64_t>::max() - digit) / 10U;
            value = value * 10U + digit;
        }
        if ((sign == '+' || sign == '-') && end > 1 && fits &&
            (end == rest.size() || IsBlank(rest[end]))) {
            rest.remove_prefix(end);
            lastWasSpace = sign == '-';
            out.push_back({lastWasSpace ? PeriodKind::Space : PeriodKind::Mark, value});
            continue;
        }
        const std::string_view word = TakeWord(rest);
        std::string_view why;
        if (sign != '+' && sign != '-') {
            why = R"(expected "+N" (a pulse) or "-N" (a space))";
        } else if (word.size() == 1) {
            why = "no duration after the sign";
        } else {
            why = ParseDecimal(word.substr(1), value);
        }
        if (!why.empty()) {
            out.resize(start);
            std::string text = "\"";
            text += word.substr(0, 24);
            text += "\": ";
            text += why;
            return Fail(text);
        }
    }
    lastWasSpace_ = lastWasSpace;
    return true;
}

bool RecordingParser::Pronto(std::string_view rest, std::vector<Period>& out) {
    if (rest.front() == '#') {
        return true;
    }
    words_.clear();
    for (rest = TrimLeft(rest); !rest.empty(); rest = TrimLeft(rest)) {
        const std::string_view word = TakeWord(rest);
        const auto value = ProntoWord(word);
        if (!value) {
            return Fail("word " + std::to_string(words_.size() + 1) + " (\"" +
                        std::string(word.substr(0, 24)) +
                        "\") is not a Pronto word (four hex digits)");
        }
        words_.push_back(*value);
    }
    if (words_.size() < 4) {
        return Fail(
            "a Pronto code starts with four words: type, frequency, once and repeat counts");
    }
    if (const std::uint16_t type = words_[0]; type != 0) {
        std::string text = "a Pronto code of type " + Hex4(type);
        if (const auto name = ProntoTypeName(type); !name.empty()) {
            text += " (";
            text += name;
            text += ')';
        }
        return Fail(text + ": only learned codes (type 0000) hold durations");
    }
    const std::uint64_t frequency = words_[1];
    if (frequency == 0) {
        return Fail("Pronto frequency word 0000: no carrier period");
    }
    const std::size_t pairs = std::size_t{words_[2]} + words_[3];
    if (pairs == 0) {
        return Fail("a Pronto code with no burst pairs (both counts are 0000)");
    }
    if (words_.size() - 4 != 2 * pairs) {
        return Fail("the Pronto counts " + Hex4(words_[2]) + " + " + Hex4(words_[3]) + " make " +
                    std::to_string(pairs) + " burst pairs (" + std::to_string(2 * pairs) +
                    " words after the first four), the line has " +
                    std::to_string(words_.size() - 4));
    }
    // The once sequence and then the repeat sequence once: they follow each other in the line.
    for (std::size_t i = 4; i < words_.size(); ++i) {
        const std::uint64_t picos = words_[i] * frequency * kProntoUnitPicos;
        out.push_back(
            {i % 2 == 0 ? PeriodKind::Mark : PeriodKind::Space, (picos + 500'000U) / 1'000'000U});
    }
    return true;
}

}  // namespace nec::tool
