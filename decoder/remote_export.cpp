#include "decoder/remote_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

namespace nec::remote {
namespace {

// NEC's nominal frame period in units of 562.5 us: a frame and its gap, or a repeat and its gap,
// last 108 ms from leader to leader.
constexpr double kPeriodUnits = 192.0;
constexpr double kNominalUnit = 562.5;
// A leader-to-leader distance counts as the period only near 108 ms: a repeat that was missed
// in between would double it.
constexpr double kPeriodLowMicros = 75'600.0;
constexpr double kPeriodHighMicros = 140'400.0;

// irrecord's default tolerances, relative (percent) and absolute (microseconds).
constexpr int kLircEps = 30;
constexpr int kLircAeps = 100;

constexpr std::string_view kDefaultName = "remote";

// The names of input-event-codes.h, sorted: see scripts/gen-linux-key-names.sh. A table in the
// source rather than the build machine's header, so the Windows build warns alike and every
// build knows the same names.
constexpr std::array kLinuxKeyNames = {
#include "decoder/linux_key_names.inc"
};

std::string Format(const char* format, auto... values) {
    std::array<char, 128> buffer{};
    const int n = std::snprintf(buffer.data(), buffer.size(), format, values...);
    return {buffer.data(), static_cast<std::size_t>(std::clamp(n, 0, 127))};
}

std::string_view VariantName(analysis::Protocol protocol) {
    switch (protocol) {
        case analysis::Protocol::Nec:
            return "nec";
        case analysis::Protocol::NecX:
            return "necx";
        case analysis::Protocol::Nec32:
            return "nec32";
    }
    return "nec";
}

bool BothComplementsHold(const FrameBytesArray& b) {
    return (b[0] ^ b[1]) == 0xFF && (b[2] ^ b[3]) == 0xFF;
}

// LIRC writes a code most significant bit first in the order the bits are sent; NEC sends each
// byte least significant bit first.
std::uint8_t Reversed(std::uint8_t byte) {
    std::uint8_t out = 0;
    for (int i = 0; i < 8; ++i) {
        out = static_cast<std::uint8_t>((out << 1U) | ((byte >> static_cast<unsigned>(i)) & 1U));
    }
    return out;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// LIRC reads names as whitespace-separated words; a word starting with '#' would be a comment.
std::string LircWord(std::string_view name, std::string_view fallback) {
    std::string out;
    for (const char c : name) {
        out += IsSpace(c) ? '_' : c;
    }
    if (out.empty()) {
        return std::string(fallback);
    }
    if (out.front() == '#') {
        out.front() = '_';
    }
    return out;
}

// Flipper allows printable ASCII in names; each other character (one UTF-8 sequence) becomes
// one '_'.
std::string FlipperName(std::string_view name, std::string_view fallback) {
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else if (byte < 0x80 || byte >= 0xC0) {
            out += '_';  // an ASCII control or the lead byte of a sequence; continuations vanish
        }
    }
    return out.empty() ? std::string(fallback) : out;
}

// A TOML basic string.
std::string TomlString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += Format("\\u%04X", static_cast<unsigned>(byte));
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string RemoteName(const Remote& remote) {
    return remote.name.empty() ? std::string(kDefaultName) : remote.name;
}

// Whether keys[i] repeats the scancode of an earlier key: a keymap holds each scancode once.
bool ScancodeTaken(const std::vector<Key>& keys, std::size_t i) {
    return std::any_of(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i),
                       [&](const Key& k) { return k.frame.scancode == keys[i].frame.scancode; });
}

// The mean of the positive values given (a frame without a one bit measured no one space).
class Mean {
  public:
    void Add(double value) {
        if (value > 0.0 && std::isfinite(value)) {
            sum_ += value;
            ++count_;
        }
    }
    [[nodiscard]] std::optional<double> Value() const {
        return count_ == 0 ? std::nullopt : std::optional<double>(sum_ / count_);
    }
    [[nodiscard]] unsigned Rounded(double fallback) const {
        return static_cast<unsigned>(std::lround(Value().value_or(fallback)));
    }

  private:
    double sum_ = 0.0;
    unsigned count_ = 0;
};

struct LircTiming {
    unsigned headerMark, headerSpace, mark, zeroSpace, oneSpace, trailer;
    std::optional<std::pair<unsigned, unsigned>> repeat;
    unsigned gap;
};

// The means over the learned presses, as irrecord would write them.
LircTiming Measure(const Remote& remote) {
    Mean leaderMark, leaderSpace, mark, zeroSpace, oneSpace, trailer, unit;
    bool necLeader = remote.keys.empty();
    for (const Key& key : remote.keys) {
        const analysis::Timing& t = key.frame.timing;
        leaderMark.Add(t.leaderMark);
        leaderSpace.Add(t.leaderSpace);
        mark.Add(t.mark);
        zeroSpace.Add(t.zeroSpace);
        oneSpace.Add(t.oneSpace);
        trailer.Add(t.trailer);
        unit.Add(t.unit);
        necLeader = necLeader || key.frame.leader == analysis::Leader::Nec;
    }
    const double u = unit.Value().value_or(kNominalUnit);

    Mean repeatMark, repeatSpace;
    for (const analysis::Repeat& r : remote.repeats) {
        repeatMark.Add(r.mark);
        repeatSpace.Add(r.space);
    }

    // The period: from a frame or repeat to the repeat code that follows it.
    struct Start {
        std::uint64_t micros;
        FrameBytesArray bytes;
        bool repeat;
    };
    std::vector<Start> starts;
    for (const Key& key : remote.keys) {
        starts.push_back({key.frame.startMicros, key.frame.bytes, false});
    }
    for (const analysis::Repeat& r : remote.repeats) {
        if (r.afterFrame) {
            starts.push_back({r.startMicros, r.bytes, true});
        }
    }
    std::sort(starts.begin(), starts.end(),
              [](const Start& a, const Start& b) { return a.micros < b.micros; });
    Mean period;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const double d = static_cast<double>(starts[i].micros - starts[i - 1].micros);
        if (starts[i].repeat && starts[i].bytes == starts[i - 1].bytes && d > kPeriodLowMicros &&
            d < kPeriodHighMicros) {
            period.Add(d);
        }
    }

    LircTiming t{};
    t.headerMark = leaderMark.Rounded(16 * u);
    t.headerSpace = leaderSpace.Rounded(8 * u);
    t.mark = mark.Rounded(u);
    t.zeroSpace = zeroSpace.Rounded(u);
    t.oneSpace = oneSpace.Rounded(3 * u);
    t.trailer = trailer.Rounded(t.mark);
    if (repeatMark.Value() && repeatSpace.Value()) {
        t.repeat.emplace(repeatMark.Rounded(0), repeatSpace.Rounded(0));
    } else if (necLeader) {
        // None measured: NEC's repeat code is the leader's mark and half its space.
        t.repeat.emplace(t.headerMark, static_cast<unsigned>(std::lround(t.headerSpace / 2.0)));
    }  // a 4.5 ms leader family repeats whole frames: no repeat code to write
    t.gap = period.Rounded(kPeriodUnits * u);
    return t;
}

std::string RenderKeymap(const Remote& remote) {
    std::string out = "# An rc-core keymap of NEC codes. Load it with: ir-keytable -c -w FILE\n";
    // One table per variant present, in the order the variants first appear.
    std::vector<analysis::Protocol> variants;
    for (const Key& key : remote.keys) {
        if (std::find(variants.begin(), variants.end(), key.frame.scancode.protocol) ==
            variants.end()) {
            variants.push_back(key.frame.scancode.protocol);
        }
    }
    if (variants.empty()) {
        variants.push_back(analysis::Protocol::Nec);
    }
    for (const analysis::Protocol variant : variants) {
        out += "[[protocols]]\nname = " + TomlString(RemoteName(remote)) +
               "\nprotocol = \"nec\"\nvariant = \"";
        out += VariantName(variant);
        out += "\"\n[protocols.scancodes]\n";
        for (std::size_t i = 0; i < remote.keys.size(); ++i) {
            const Key& key = remote.keys[i];
            if (key.frame.scancode.protocol == variant && !ScancodeTaken(remote.keys, i)) {
                out += ScancodeText(key.frame.scancode) + " = " + TomlString(key.name) + "\n";
            }
        }
    }
    return out;
}

std::string RenderLircd(const Remote& remote) {
    const LircTiming t = Measure(remote);
    // The address bytes go to pre_data when every key shares them, as irrecord does.
    const bool sharedAddress =
        !remote.keys.empty() &&
        std::all_of(remote.keys.begin(), remote.keys.end(), [&](const Key& k) {
            return k.frame.bytes[0] == remote.keys.front().frame.bytes[0] &&
                   k.frame.bytes[1] == remote.keys.front().frame.bytes[1];
        });

    std::string out =
        "# A LIRC remote of NEC codes, its timings measured on the learned presses.\n";
    out += "begin remote\n\n";
    out += "  name  " + LircWord(remote.name, kDefaultName) + "\n";
    out += Format("  bits         %5d\n", sharedAddress ? 16 : 32);
    out += "  flags SPACE_ENC|CONST_LENGTH\n";
    out += Format("  eps          %5d\n  aeps         %5d\n\n", kLircEps, kLircAeps);
    out += Format("  header       %5u %5u\n", t.headerMark, t.headerSpace);
    out += Format("  one          %5u %5u\n", t.mark, t.oneSpace);
    out += Format("  zero         %5u %5u\n", t.mark, t.zeroSpace);
    out += Format("  ptrail       %5u\n", t.trailer);
    if (t.repeat) {
        out += Format("  repeat       %5u %5u\n", t.repeat->first, t.repeat->second);
    }
    if (sharedAddress) {
        const FrameBytesArray& b = remote.keys.front().frame.bytes;
        out += "  pre_data_bits   16\n";
        out += Format("  pre_data       0x%02X%02X\n", unsigned{Reversed(b[0])},
                      unsigned{Reversed(b[1])});
    }
    out += Format("  gap          %u\n", t.gap);
    out += "  toggle_bit_mask 0x0\n\n";
    out += "      begin codes\n";
    for (const Key& key : remote.keys) {
        const FrameBytesArray& b = key.frame.bytes;
        std::string code;
        if (sharedAddress) {
            code = Format("0x%02X%02X", unsigned{Reversed(b[2])}, unsigned{Reversed(b[3])});
        } else {
            code = Format("0x%02X%02X%02X%02X", unsigned{Reversed(b[0])}, unsigned{Reversed(b[1])},
                          unsigned{Reversed(b[2])}, unsigned{Reversed(b[3])});
        }
        std::string word = LircWord(key.name, "KEY");
        word.resize(std::max<std::size_t>(word.size(), 24), ' ');
        out += "          " + word + " " + code + "\n";
    }
    out += "      end codes\n\nend remote\n";
    return out;
}

std::string RenderFlipper(const Remote& remote) {
    std::string out = "Filetype: IR signals file\nVersion: 1\n";
    for (const Key& key : remote.keys) {
        const FrameBytesArray& b = key.frame.bytes;
        out += "# \nname: " + FlipperName(key.name, "KEY") + "\ntype: parsed\n";
        if (BothComplementsHold(b)) {
            out += Format("protocol: NEC\naddress: %02X 00 00 00\ncommand: %02X 00 00 00\n",
                          unsigned{b[0]}, unsigned{b[2]});
        } else {
            // 16-bit address and command, little-endian: the bytes exactly as sent.
            out += Format("protocol: NECext\naddress: %02X %02X 00 00\ncommand: %02X %02X 00 00\n",
                          unsigned{b[0]}, unsigned{b[1]}, unsigned{b[2]}, unsigned{b[3]});
        }
    }
    return out;
}

}  // namespace

std::string_view FormatName(ExportFormat format) {
    switch (format) {
        case ExportFormat::Keymap:
            return "keymap";
        case ExportFormat::Lircd:
            return "lircd.conf";
        case ExportFormat::Flipper:
            return "Flipper .ir";
    }
    return "keymap";
}

std::string ScancodeText(const analysis::Scancode& scancode) {
    switch (scancode.protocol) {
        case analysis::Protocol::Nec:
            return Format("0x%04x", static_cast<unsigned>(scancode.value & 0xFFFFU));
        case analysis::Protocol::NecX:
            return Format("0x%06x", static_cast<unsigned>(scancode.value & 0xFFFFFFU));
        case analysis::Protocol::Nec32:
            break;
    }
    return Format("0x%08x", static_cast<unsigned>(scancode.value));
}

bool IsLinuxKeyName(std::string_view name) {
    return std::binary_search(kLinuxKeyNames.begin(), kLinuxKeyNames.end(), name,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

std::string Render(const Remote& remote, ExportFormat format) {
    switch (format) {
        case ExportFormat::Keymap:
            return RenderKeymap(remote);
        case ExportFormat::Lircd:
            return RenderLircd(remote);
        case ExportFormat::Flipper:
            return RenderFlipper(remote);
    }
    return {};
}

std::vector<std::string> ExportWarnings(const Remote& remote, ExportFormat format) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < remote.keys.size(); ++i) {
        const Key& key = remote.keys[i];
        switch (format) {
            case ExportFormat::Keymap:
                if (ScancodeTaken(remote.keys, i)) {
                    out.push_back("'" + key.name + "' left out: scancode " +
                                  ScancodeText(key.frame.scancode) + " is already in the keymap");
                } else if (!IsLinuxKeyName(key.name)) {
                    out.push_back("'" + key.name +
                                  "' is not a Linux key name: ir-keytable will not know it "
                                  "(names like KEY_POWER, KEY_VOLUMEUP, BTN_0)");
                }
                break;
            case ExportFormat::Lircd:
                if (const std::string word = LircWord(key.name, "KEY"); word != key.name) {
                    out.push_back("'" + key.name + "' written as '" + word +
                                  "': LIRC names are single words");
                }
                break;
            case ExportFormat::Flipper:
                if (const std::string name = FlipperName(key.name, "KEY"); name != key.name) {
                    out.push_back("'" + key.name + "' written as '" + name +
                                  "': Flipper names are printable ASCII");
                }
                break;
        }
    }
    return out;
}

void CodeBook::Add(const analysis::Frame& frame) {
    const bool known = std::any_of(remote_.keys.begin(), remote_.keys.end(), [&](const Key& k) {
        return k.frame.scancode == frame.scancode;
    });
    if (!known) {
        remote_.keys.push_back({ScancodeText(frame.scancode), frame});
    }
}

void CodeBook::AddRepeat(const analysis::Repeat& repeat) {
    if (remote_.repeats.size() < kMaxRepeats) {
        remote_.repeats.push_back(repeat);
    }
}

void CodeBook::Clear() {
    remote_.keys.clear();
    remote_.repeats.clear();
}

}  // namespace nec::remote
