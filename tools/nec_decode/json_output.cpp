#include "tools/nec_decode/json_output.h"

#include <array>
#include <charconv>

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

// Microseconds to a tenth: the means of whole-microsecond periods need no more.
void AppendMicros(std::string& out, double us) {
    std::array<char, 32> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), us,
                                      std::chars_format::fixed, 1);
    out.append(digits.data(), result.ptr);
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

void AppendField(std::string& out, std::string_view name) {
    out += ",\"";
    out += name;
    out += "\":";
}

void AppendMicrosField(std::string& out, std::string_view name, double us) {
    AppendField(out, name);
    AppendMicros(out, us);
}

// protocol, bytes, scancode, and the scancode's address and command as rc-core splits them:
// nec 8 + 8 bits, necx 16 + 8, nec32 16 + 16.
void AppendCode(std::string& out, const FrameBytesArray& bytes, const analysis::Scancode& code) {
    AppendField(out, "protocol");
    out += '"';
    out += analysis::ProtocolName(code.protocol);
    out += '"';
    AppendField(out, "bytes");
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
    AppendField(out, "scancode");
    AppendHexString(out, code.value, codeDigits);
    AppendField(out, "address");
    AppendHexString(out, code.value >> commandBits, addressDigits);
    AppendField(out, "command");
    AppendHexString(out, code.value & ((1U << commandBits) - 1U), commandDigits);
}

void AppendWindow(std::string& out, const Comparison& window) {
    AppendField(out, "window");
    out += '"';
    out += VerdictName(window.verdict);
    out += '"';
    if (window.verdict == WindowVerdict::Same) {
        return;
    }
    AppendField(out, "diagnosis");
    out += '[';
    bool first = true;
    for (const analysis::Miss& miss : window.misses) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += "{\"period\":";
        AppendJsonString(out, analysis::ElementName(miss));
        AppendField(out, "us");
        AppendUnsigned(out, miss.micros);
        AppendField(out, "window_ms");
        out += '[';
        AppendUnsigned(out, miss.windowLow);
        out += ',';
        AppendUnsigned(out, miss.windowHigh);
        out += ']';
        AppendField(out, "reads_ms");
        AppendUnsigned(out, miss.reads);
        AppendField(out, "by_us");
        AppendSigned(out, miss.byMicros);
        AppendField(out, "text");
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
    out += "{\"type\":\"frame\"";
    AppendCode(out, frame.bytes, frame.scancode);
    AppendField(out, "leader");
    out += frame.leader == analysis::Leader::NecX ? "\"necx\"" : "\"nec\"";
    AppendField(out, "repeated");
    out += frame.repeated ? "true" : "false";
    AppendField(out, "start_us");
    AppendUnsigned(out, frame.startMicros);
    const analysis::Timing& t = frame.timing;
    AppendMicrosField(out, "leader_mark_us", t.leaderMark);
    AppendMicrosField(out, "leader_space_us", t.leaderSpace);
    AppendMicrosField(out, "mark_us", t.mark);
    AppendMicrosField(out, "zero_space_us", t.zeroSpace);
    AppendMicrosField(out, "one_space_us", t.oneSpace);
    AppendMicrosField(out, "trailer_us", t.trailer);
    AppendMicrosField(out, "unit_us", t.unit);
    AppendWindow(out, window);
    out += '}';
}

void AppendRepeatJson(std::string& out, const analysis::Repeat& repeat, const Comparison& window) {
    out += "{\"type\":\"repeat\"";
    AppendField(out, "after_frame");
    out += repeat.afterFrame ? "true" : "false";
    if (repeat.afterFrame) {
        AppendCode(out, repeat.bytes, analysis::ScancodeOf(repeat.bytes));
    }
    AppendField(out, "start_us");
    AppendUnsigned(out, repeat.startMicros);
    AppendMicrosField(out, "mark_us", repeat.mark);
    AppendMicrosField(out, "space_us", repeat.space);
    AppendMicrosField(out, "trailer_us", repeat.trailer);
    AppendWindow(out, window);
    out += '}';
}

void AppendWindowJson(std::string& out, std::string_view line, std::uint64_t endMicros) {
    out += "{\"type\":\"window\",\"line\":";
    AppendJsonString(out, line);
    AppendField(out, "end_us");
    AppendUnsigned(out, endMicros);
    out += '}';
}

}  // namespace nec::tool
