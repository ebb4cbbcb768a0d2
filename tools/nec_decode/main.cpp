// nec-decode: the NEC decoder of the window without the window. Replays a recording (the
// default), captures from a port (--port) or lists the ports (--scan).
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/nec_decode/diagnostics.h"
#include "tools/nec_decode/learn.h"
#include "tools/nec_decode/live.h"
#include "tools/nec_decode/replay.h"
#include "tools/nec_decode/scan.h"

namespace {

constexpr std::string_view kHelp = R"(Usage:
  nec-decode [--frames | --json] [--png-dir DIR] [--input FORMAT] [EXPORT] [FILE | -]
  nec-decode --port NAME [--frames | --json] [--png-dir DIR] [--record FILE] [--invert]
             [EXPORT]
  nec-decode --scan
  nec-decode --help | --version

Decodes NEC infrared remote signals exactly as the window does and prints its event log.

Replay (the default) reads a recording from FILE, or from standard input when FILE is "-" or
absent, and plays it through the decoder as it arrives: each output line is written as soon
as the input line that completes it has been read, from a pipe as from a file.

Input formats, told apart by the first line that is not blank or a comment (--input FORMAT
forces one); every later line must be of that format. Durations are in microseconds.
  mode2    LIRC mode2 text, one period per line:
             pulse N     a mark (the receiver sees the carrier)
             space N     a space
             timeout N   a space as well (the receiver's timeout)
           "carrier N" and "frequency N" lines and mode2's banner ("Warning: Running as
           root.", "Using driver default on device /dev/lirc0") are skipped.
  ir-ctl   the compact form of "ir-ctl -r" (v4l-utils): "+N" a mark, "-N" a space, any
           number of them to a line. A "# timeout N" comment ends a burst with an idle space
           of N unless a "-N" just did; other comments are skipped.
  pronto   Pronto hex learned codes, one a line: "0000 FREQ ONCE REPEAT" and then the burst
           pairs, a mark and a space each, counted in carrier periods of FREQ x 0.241246 us
           (006D: 38 kHz). The once sequence plays, then the repeat sequence once. Codes of
           other types (5000 RC5, 6000 RC6, ...) hold no durations and are refused.
  Blank lines and lines starting with '#' are skipped in every format; a UTF-8 byte-order
  mark, CRLF line ends and tabs are accepted. A line may be at most 8192 bytes long.
  Each period counts as the capture measures it: N / 1000, truncated, low eight bits (a
  256.5 ms gap counts as 0). There is no pause after a frame report. A timeout and the
  spaces after it, up to the next mark, are one space ("timeout 125000" then "space 600" is
  125600, as kernels since 2022 split a gap), decoded once the next mark or the end has been
  read; other spaces count one by one, as the capture measured them.

--port NAME     capture from serial port NAME (ttyUSB0, COM3) until interrupted.
--scan          probe the serial ports as the window's Refresh does: the log lines on
                standard error, the free ports, sorted, on standard output.

Output: each log line of the window (UTF-8), one per line on standard output, in order:
  "Адрес: HH Команда:HH REPEAT" for each repeat code after a complete frame, and
  "Адрес: HH Команда:HH" for each frame report whose inverted bytes check out.
The window reports a frame only when the next data bit arrives, so a recording of a single
press logs no frame. When a replay ends with frames the log never reported, one line on
standard error says how many; --frames lists them all.

Options:
  --frames        also print a line the moment a frame's 32nd bit arrives, in order with the
                  log lines: "frame B0 B1 B2 B3 KIND", the bytes as received in hexadecimal,
                  KIND "nec A=HH C=HH" when both inverted bytes check out, "nec-ext A=HHHH
                  C=HH" when only the command's does (16-bit address B1*256+B0), else
                  "invalid". It does not change what is decoded or logged.
  --json          print JSON objects instead, one a line, each as soon as it is known: a
                  second, tolerant decoder runs beside the window's on the microseconds
                  (unit calibrated from the leader; NEC, NECx and 32-bit codes; slow and
                  fast remotes). Objects:
                    {"type":"frame","protocol":"nec","bytes":"04fb08f7","scancode":"0x0408",
                     "address":"0x04","command":"0x08","leader":"nec","repeated":false,
                     "start_us":N,"leader_mark_us":N,"leader_space_us":N,"mark_us":N,
                     "zero_space_us":N,"one_space_us":N,"trailer_us":N,"unit_us":N,
                     "window":"same"}
                    {"type":"repeat","after_frame":true,"protocol":...,"bytes":...,
                     "scancode":...,"address":...,"command":...,"start_us":N,"mark_us":N,
                     "space_us":N,"trailer_us":N,"window":"same"}
                    {"type":"window","line":"Адрес: 04 Команда:08 REPEAT","end_us":N}
                  protocol and scancode as the kernel's rc-core makes them (nec 16 bits when
                  both inverted bytes check out, necx 24 when only the command's does, nec32
                  32 otherwise); "repeated": the frame sent again instead of a repeat code;
                  times in microseconds from the start of the input. "window" tells how the
                  window's decoder read the same periods: "same", "missed" or "different";
                  unless "same", "diagnosis" lists each period outside the whole-millisecond
                  window it needed ({"period":"leader space","us":3980,"window_ms":[4,4],
                  "reads_ms":3,"by_us":-20,"text":...}). Without --json the same diagnosis
                  is one line on standard error for each frame the window's decoder missed
                  or misread.
  --png-dir DIR   after each frame report that passes the check, save the timing diagram as
                  it stands in the window (865 x 49 RGB) to DIR/frame-0001.png,
                  frame-0002.png, ... DIR must exist. Each picture is written to a temporary
                  file and renamed into place, so no half-written PNG is left.
  --input FORMAT  (replay only) read the input as FORMAT: mode2, ir-ctl or pronto.
  --record FILE   (--port only) also write the captured periods to FILE in mode2 format.
  --invert        (--port only) the receiver's output is inverted.
  --help, -h      print this text and exit.

Learning a remote and exporting its codes (EXPORT: --learn NAMES and any of --keymap,
--lircd, --flipper). Frames are read by the analysis decoder, in microseconds, beside the
window's decoder; its log on standard output stays as it is, messages go to standard error.
  --learn NAMES   name the keys: NAMES is a comma-separated list (KEY_POWER,KEY_MUTE) or @FILE,
                  one name a line. With --port it asks for each key in turn ("Press
                  KEY_POWER"), takes the first frame that decodes, refuses a code another key
                  has and asks again; Enter skips a key; it ends after the last name, at Ctrl+C
                  or at the end of standard input, keeping what was learned. From a recording
                  it takes the presses in order. Without --learn every distinct code seen is
                  exported, named after its scancode ("0x0408").
  --keymap FILE   write an rc-core keymap (TOML) for "ir-keytable -c -w FILE". A name that is
                  not a Linux key name (KEY_POWER, BTN_0) is kept, with a warning.
  --lircd FILE    write a LIRC remote (lircd.conf), its timings measured on the presses.
  --flipper FILE  write a Flipper Zero .ir file (NEC, or NECext for other codes).
  Each file is written whole or not at all: a temporary file beside it is renamed into place.
  A path that is not a regular file (/dev/stdout, a pipe) is written as it is. The names and
  every file are checked before the capture or replay starts; a file that cannot be written
  afterwards (a full disk) loses nothing of the others.
  --version, -V   print the program's name and version and exit.
  Options taking a value also accept --option=VALUE. No option may be given twice.

Errors: a line of no known format or not of the recording's format, a malformed or too long
line, a negative, non-numeric or too large duration, an unreadable input, output that cannot
be written or a PNG that cannot be written stops the replay with a message on standard error,
"nec-decode: FILE:LINE: what", and status 2. Lines printed before the error stay printed;
the status says the run failed.

Exit status:
  0  success
  1  the port given with --port cannot be opened, the capture cannot start on it,
     or its signal was lost
  2  bad arguments, bad input, or a file or folder that cannot be read or written
)";

void Fail(std::string_view message) {
    nec::tool::PrintError(message);
    std::fputs("Try 'nec-decode --help'.\n", stderr);
}

struct CommandLine {
    bool help = false;
    bool version = false;
    bool scan = false;
    std::optional<std::string> port;
    std::optional<std::string> pngDir;
    std::optional<std::string> record;
    std::optional<std::string> input;
    std::optional<nec::tool::RecordingFormat> format;
    bool invert = false;
    bool frames = false;
    bool json = false;
    std::vector<std::string> files;
    std::optional<std::string> learn;
    std::optional<std::string> keymap;
    std::optional<std::string> lircd;
    std::optional<std::string> flipper;
};

// One row per option: its names and where it goes, a flag or a value.
struct OptionRow {
    std::string_view name;
    std::string_view shortName;
    bool CommandLine::*flag;
    std::optional<std::string> CommandLine::*value;
};

constexpr std::array<OptionRow, 14> kOptions = {{
    {"--help", "-h", &CommandLine::help, nullptr},
    {"--version", "-V", &CommandLine::version, nullptr},
    {"--scan", "", &CommandLine::scan, nullptr},
    {"--frames", "", &CommandLine::frames, nullptr},
    {"--json", "", &CommandLine::json, nullptr},
    {"--invert", "", &CommandLine::invert, nullptr},
    {"--port", "", nullptr, &CommandLine::port},
    {"--png-dir", "", nullptr, &CommandLine::pngDir},
    {"--record", "", nullptr, &CommandLine::record},
    {"--input", "", nullptr, &CommandLine::input},
    {"--learn", "", nullptr, &CommandLine::learn},
    {"--keymap", "", nullptr, &CommandLine::keymap},
    {"--lircd", "", nullptr, &CommandLine::lircd},
    {"--flipper", "", nullptr, &CommandLine::flipper},
}};

// Returns an error message, or nothing when the arguments make sense.
std::optional<std::string> Parse(const std::vector<std::string_view>& args, CommandLine& cl) {
    bool optionsEnded = false;
    std::array<bool, kOptions.size()> seen{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            cl.files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const auto row = std::find_if(kOptions.begin(), kOptions.end(), [name](const OptionRow& o) {
            return name == o.name || (!o.shortName.empty() && name == o.shortName);
        });
        if (row == kOptions.end()) {
            return "unknown option '" + std::string(arg) + "'";
        }
        bool& wasSeen = seen[static_cast<std::size_t>(row - kOptions.begin())];
        if (wasSeen) {
            return "option '" + std::string(row->name) + "' given twice";
        }
        wasSeen = true;

        if (row->flag != nullptr) {
            if (inlineValue) {
                return "option '" + std::string(name) + "' takes no value";
            }
            cl.*(row->flag) = true;
            continue;
        }
        std::string_view value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return "option '" + std::string(name) + "' needs a value";
        }
        if (value.empty()) {
            return "option '" + std::string(name) + "' needs a non-empty value";
        }
        cl.*(row->value) = std::string(value);
    }

    if (cl.help || cl.version) {
        return std::nullopt;
    }
    if (cl.input) {
        cl.format = nec::tool::FormatFromName(*cl.input);
        if (!cl.format) {
            return "unknown input format '" + *cl.input + "' (mode2, ir-ctl or pronto)";
        }
    }
    if (cl.learn && !cl.keymap && !cl.lircd && !cl.flipper) {
        return std::string("--learn needs a file to write: --keymap, --lircd or --flipper");
    }
    if (cl.scan) {
        if (cl.port || cl.pngDir || cl.record || cl.input || cl.invert || cl.frames || cl.json ||
            !cl.files.empty() || cl.learn || cl.keymap || cl.lircd || cl.flipper) {
            return std::string("--scan takes no other option or file");
        }
        return std::nullopt;
    }
    if (cl.json && cl.frames) {
        return std::string("--frames lists frames as text; --json reports every frame already");
    }
    if (cl.port) {
        if (!cl.files.empty()) {
            return "--port captures live and reads no file ('" + cl.files.front() + "')";
        }
        if (cl.input) {
            return std::string("--input applies to a replay: --port measures periods itself");
        }
        return std::nullopt;
    }
    if (cl.record) {
        return std::string("--record needs --port: a replay has nothing to record");
    }
    if (cl.invert) {
        return std::string("--invert needs --port: a recording holds marks and spaces already");
    }
    if (cl.files.size() > 1) {
        return std::string("at most one input file");
    }
    return std::nullopt;
}

// Writes all of `text` to standard output and flushes it; on failure says why on standard
// error. Returns the exit status.
int PrintAndExit(std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
        std::fflush(stdout) == 0) {
        return nec::tool::kExitSuccess;
    }
    const int why = errno;
    nec::tool::PrintError(std::string("cannot write the output") +
                          (why != 0 ? std::string(": ") + std::strerror(why) : std::string()));
    return nec::tool::kExitDataError;
}

// Lines go out byte for byte, LF-terminated, on every platform.
void UseBinaryStdout() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

// The capture or the replay, with the learner (if any) watching its periods.
int Run(const CommandLine& cl, nec::tool::PeriodObserver* observer) {
    if (cl.port) {
        nec::tool::LiveOptions live;
        live.observer = observer;
        live.port = *cl.port;
        live.pngDir = cl.pngDir.value_or("");
        live.record = cl.record.value_or("");
        live.invert = cl.invert;
        live.frames = cl.frames;
        live.json = cl.json;
        return nec::tool::RunLive(live);
    }
    nec::tool::ReplayOptions replay;
    replay.pngDir = cl.pngDir.value_or("");
    replay.frames = cl.frames;
    replay.json = cl.json;
    replay.observer = observer;
    return nec::tool::RunReplay(cl.files.empty() ? std::string() : cl.files.front(), replay,
                                cl.format);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    CommandLine cl;
    if (const auto error = Parse(args, cl)) {
        Fail(*error);
        return nec::tool::kExitDataError;
    }
    UseBinaryStdout();
    if (cl.help) {
        return PrintAndExit(kHelp);
    }
    if (cl.version) {
        return PrintAndExit("nec-decode " NEC_PROJECT_VERSION "\n");
    }
    if (cl.scan) {
        return nec::tool::RunScan();
    }
    // The names and the export files are checked before anything is captured.
    const nec::tool::ExportTargets targets{cl.keymap.value_or(""), cl.lircd.value_or(""),
                                           cl.flipper.value_or("")};
    std::unique_ptr<nec::tool::Learner> learner;
    if (cl.learn || targets.Any()) {
        std::vector<std::string> names;
        std::string error = cl.learn ? nec::tool::ParseNameList(*cl.learn, names) : "";
        if (error.empty()) {
            error = nec::tool::CheckTargets(targets);
        }
        if (!error.empty()) {
            std::fprintf(stderr, "nec-decode: %s\n", error.c_str());
            return 2;
        }
        learner = std::make_unique<nec::tool::Learner>(
            std::move(names), stderr,
            cl.port && cl.learn ? nec::tool::MakeStandardKeyInput() : nullptr);
    }
    const int status = Run(cl, learner.get());
    if (!learner) {
        return status;
    }
    learner->Finish();
    const int written = nec::tool::WriteTargets(learner->Result(), targets, stderr);
    return status != 0 ? status : written;
}
