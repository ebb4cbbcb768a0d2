#include "tools/nec_decode/json_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace nec::tool {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

void AppendUnsigned(std::string& out, std::uint64_t value) {
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

void AppendSigned(std::string& out, std::int64_t value) {
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

// Microseconds to a tenth: the means of whole-microsecond periods need no more. Written by
// hand, as floating-point formatting would be most of the cost of a frame object.
void AppendMicros(std::string& out, double us) {
    const auto tenths = static_cast<std::uint64_t>(std::llround(std::max(us, 0.0) * 10.0));
    AppendUnsigned(out, tenths / 10U);
    out += '.';
    out += static_cast<char>('0' + tenths % 10U);
}

// "0x" and `digits` lower-case hexadecimal digits, quoted.
void AppendHexString(std::string& out, std::uint32_t value, int digits) {
    out += "\"0x";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += kHexDigits[(value >> static_cast<unsigned>(shift)) & 0xFU];
    }
    out += '"';
}

void AppendBytes(std::string& out, const FrameBytesArray& bytes) {
    out += '"';
    for (const std::uint8_t b : bytes) {
        out += kHexDigits[b >> 4U];
        out += kHexDigits[b & 0xFU];
    }
    out += '"';
}

// `key`: the comma, the quoted name and the colon, in one piece.
void AppendMicrosField(std::string& out, std::string_view key, double us) {
    out += key;
    AppendMicros(out, us);
}

// protocol, bytes, scancode, and the scancode's address and command as rc-core splits them:
// nec 8 + 8 bits, necx 16 + 8, nec32 16 + 16.
void AppendCode(std::string& out, const FrameBytesArray& bytes, const analysis::Scancode& code) {
    out += R"(,"protocol":)";
    out += '"';
    out += analysis::ProtocolName(code.protocol);
    out += '"';
    out += R"(,"bytes":)";
    AppendBytes(out, bytes);
    int addressDigits = 2;
    int commandDigits = 2;
    int codeDigits = 4;
    unsigned commandBits = 8;
    if (code.protocol == analysis::Protocol::NecX) {
        addressDigits = 4;
        codeDigits = 6;
    } else if (code.protocol == analysis::Protocol::Nec32) {
        addressDigits = 4;
        commandDigits = 4;
        codeDigits = 8;
        commandBits = 16;
    }
    out += R"(,"scancode":)";
    AppendHexString(out, code.value, codeDigits);
    out += R"(,"address":)";
    AppendHexString(out, code.value >> commandBits, addressDigits);
    out += R"(,"command":)";
    AppendHexString(out, code.value & ((1U << commandBits) - 1U), commandDigits);
}

void AppendWindow(std::string& out, const Comparison& window) {
    out += R"(,"window":)";
    out += '"';
    out += VerdictName(window.verdict);
    out += '"';
    if (window.verdict == WindowVerdict::Same) {
        return;
    }
    out += R"(,"diagnosis":)";
    out += '[';
    bool first = true;
    for (const analysis::Miss& miss : window.misses) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += R"({"period":)";
        AppendJsonString(out, analysis::ElementName(miss));
        out += R"(,"us":)";
        AppendUnsigned(out, miss.micros);
        out += R"(,"window_ms":)";
        out += '[';
        AppendUnsigned(out, miss.windowLow);
        out += ',';
        AppendUnsigned(out, miss.windowHigh);
        out += ']';
        out += R"(,"reads_ms":)";
        AppendUnsigned(out, miss.reads);
        out += R"(,"by_us":)";
        AppendSigned(out, miss.byMicros);
        out += R"(,"text":)";
        AppendJsonString(out, analysis::Describe(miss));
        out += '}';
    }
    out += ']';
}

}  // namespace

std::string_view VerdictName(WindowVerdict verdict) {
    switch (verdict) {
        case WindowVerdict::Same:
            return "same";
        case WindowVerdict::Missed:
            return "missed";
        case WindowVerdict::Different:
            return "different";
    }
    return "same";
}

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20U || u == 0x7FU) {
            switch (c) {
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    out += "\\u00";
                    out += kHexDigits[u >> 4U];
                    out += kHexDigits[u & 0xFU];
                    break;
            }
        } else {
            out += c;  // UTF-8 passes through
        }
    }
    out += '"';
}

void AppendFrameJson(std::string& out, const analysis::Frame& frame, const Comparison& window) {
    out += R"({"type":"frame")";
    AppendCode(out, frame.bytes, frame.scancode);
    out += R"(,"leader":)";
    out += frame.leader == analysis::Leader::NecX ? "\"necx\"" : "\"nec\"";
    out += R"(,"repeated":)";
    out += frame.repeated ? "true" : "false";
    out += R"(,"start_us":)";
    AppendUnsigned(out, frame.startMicros);
    const analysis::Timing& t = frame.timing;
    AppendMicrosField(out, R"(,"leader_mark_us":)", t.leaderMark);
    AppendMicrosField(out, R"(,"leader_space_us":)", t.leaderSpace);
    AppendMicrosField(out, R"(,"mark_us":)", t.mark);
    AppendMicrosField(out, R"(,"zero_space_us":)", t.zeroSpace);
    AppendMicrosField(out, R"(,"one_space_us":)", t.oneSpace);
    AppendMicrosField(out, R"(,"trailer_us":)", t.trailer);
    AppendMicrosField(out, R"(,"unit_us":)", t.unit);
    AppendWindow(out, window);
    out += '}';
}

void AppendRepeatJson(std::string& out, const analysis::Repeat& repeat, const Comparison& window) {
    out += R"({"type":"repeat")";
    out += R"(,"after_frame":)";
    out += repeat.afterFrame ? "true" : "false";
    if (repeat.afterFrame) {
        AppendCode(out, repeat.bytes, analysis::ScancodeOf(repeat.bytes));
    }
    out += R"(,"start_us":)";
    AppendUnsigned(out, repeat.startMicros);
    AppendMicrosField(out, R"(,"mark_us":)", repeat.mark);
    AppendMicrosField(out, R"(,"space_us":)", repeat.space);
    AppendMicrosField(out, R"(,"trailer_us":)", repeat.trailer);
    AppendWindow(out, window);
    out += '}';
}

void AppendWindowJson(std::string& out, std::string_view line, std::uint64_t endMicros) {
    out += R"({"type":"window","line":)";
    AppendJsonString(out, line);
    out += R"(,"end_us":)";
    AppendUnsigned(out, endMicros);
    out += '}';
}

}  // namespace nec::tool
