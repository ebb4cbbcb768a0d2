// nec-decode: the NEC decoder of the window without the window. Replays a mode2 recording
// (the default), captures from a port (--port) or lists the ports (--scan).
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/nec_decode/live.h"
#include "tools/nec_decode/replay.h"
#include "tools/nec_decode/scan.h"

namespace {

constexpr std::string_view kHelp = R"(Usage:
  nec-decode [--frames] [--png-dir DIR] [FILE | -]
  nec-decode --port NAME [--frames] [--png-dir DIR] [--record FILE] [--invert]
  nec-decode --scan
  nec-decode --help

Decodes NEC infrared remote signals exactly as the window does and prints its event log.

Replay (the default) reads a LIRC mode2 recording from FILE, or from standard input when
FILE is "-" or absent, and plays it through the decoder as fast as it can be read.
  Input: one period per line, durations in microseconds (unsigned decimal):
    pulse N     a mark (the receiver sees the carrier)
    space N     a space
    timeout N   a space as well
  Blank lines and lines starting with '#' are skipped; spaces and tabs around the words and
  CRLF line ends are accepted. Each period counts as the capture measures it: N / 1000,
  truncated, low eight bits (a 256.5 ms gap counts as 0). There is no pause after a frame
  report and periods are never merged.

--port NAME     capture from serial port NAME (ttyUSB0, COM3) until interrupted.
--scan          probe the serial ports as the window's Refresh does: the log lines on
                standard error, the free ports, sorted, on standard output.

Output: each log line of the window (UTF-8), one per line on standard output, in order:
  "Адрес: HH Команда:HH REPEAT" for each repeat code after a complete frame, and
  "Адрес: HH Команда:HH" for each frame report whose inverted bytes check out.

Options:
  --frames        also print a line the moment a frame's 32nd bit arrives, in order with the
                  log lines: "frame B0 B1 B2 B3 KIND", the bytes as received in hexadecimal,
                  KIND "nec A=HH C=HH" when both inverted bytes check out, "nec-ext A=HHHH
                  C=HH" when only the command's does (16-bit address B1*256+B0), else
                  "invalid". It does not change what is decoded or logged.
  --png-dir DIR   after each frame report that passes the check, save the timing diagram as
                  it stands in the window (865 x 49 RGB) to DIR/frame-0001.png,
                  frame-0002.png, ... DIR must exist. Each picture is written to a temporary
                  file and renamed into place, so no half-written PNG is left.
  --record FILE   (--port only) also write the captured periods to FILE in mode2 format.
  --invert        (--port only) the receiver's output is inverted.
  --help, -h      print this text and exit.
  Options taking a value also accept --option=VALUE.

Errors: a malformed line, a negative, non-numeric or too large duration, an unreadable input
or a PNG that cannot be written stops the replay with a message on standard error,
"nec-decode: FILE:LINE: what", and status 2. Lines printed before the error stay printed;
the status says the run failed.

Exit status:
  0  success
  1  the port given with --port cannot be opened, or its signal was lost
  2  bad arguments, bad input, or a file or folder that cannot be read or written
)";

void Fail(std::string_view message) {
    std::fprintf(stderr, "nec-decode: %.*s\nTry 'nec-decode --help'.\n",
                 static_cast<int>(message.size()), message.data());
}

struct CommandLine {
    bool help = false;
    bool scan = false;
    std::optional<std::string> port;
    std::optional<std::string> pngDir;
    std::optional<std::string> record;
    bool invert = false;
    bool frames = false;
    std::vector<std::string> files;
};

// Returns an error message, or nothing when the arguments make sense.
std::optional<std::string> Parse(const std::vector<std::string_view>& args, CommandLine& cl) {
    bool optionsEnded = false;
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

        std::optional<std::string>* valued = nullptr;
        bool* flag = nullptr;
        if (name == "--port") {
            valued = &cl.port;
        } else if (name == "--png-dir") {
            valued = &cl.pngDir;
        } else if (name == "--record") {
            valued = &cl.record;
        } else if (name == "--help" || name == "-h") {
            flag = &cl.help;
        } else if (name == "--scan") {
            flag = &cl.scan;
        } else if (name == "--invert") {
            flag = &cl.invert;
        } else if (name == "--frames") {
            flag = &cl.frames;
        } else {
            return "unknown option '" + std::string(arg) + "'";
        }

        if (flag != nullptr) {
            if (inlineValue) {
                return "option '" + std::string(name) + "' takes no value";
            }
            *flag = true;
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
        *valued = std::string(value);
    }

    if (cl.help) {
        return std::nullopt;
    }
    if (cl.scan) {
        if (cl.port || cl.pngDir || cl.record || cl.invert || cl.frames || !cl.files.empty()) {
            return std::string("--scan takes no other option or file");
        }
        return std::nullopt;
    }
    if (cl.port) {
        if (!cl.files.empty()) {
            return "--port captures live and reads no file ('" + cl.files.front() + "')";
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

// Lines go out byte for byte, LF-terminated, on every platform.
void UseBinaryStdout() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    CommandLine cl;
    if (const auto error = Parse(args, cl)) {
        Fail(*error);
        return 2;
    }
    UseBinaryStdout();
    if (cl.help) {
        std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (cl.scan) {
        return nec::tool::RunScan();
    }
    if (cl.port) {
        nec::tool::LiveOptions live;
        live.port = *cl.port;
        live.pngDir = cl.pngDir.value_or("");
        live.record = cl.record.value_or("");
        live.invert = cl.invert;
        live.frames = cl.frames;
        return nec::tool::RunLive(live);
    }
    nec::tool::ReplayOptions replay;
    replay.pngDir = cl.pngDir.value_or("");
    replay.frames = cl.frames;
    return nec::tool::RunReplay(cl.files.empty() ? std::string() : cl.files.front(), replay);
}
