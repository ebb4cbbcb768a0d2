#include "tools/nec_decode/replay.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "decoder/frame_report.h"
#include "tools/nec_decode/png_export.h"

namespace nec::tool {
namespace {

constexpr std::string_view kProgram = "nec-decode: ";
// Enough of an offending line to recognise it; recordings have short lines.
constexpr std::size_t kQuotedLineMax = 60;

void AppendHex(std::string& out, std::uint8_t byte) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    out += kDigits[byte >> 4U];
    out += kDigits[byte & 0x0FU];
}

std::string Located(std::string_view name, std::uint64_t line, std::string_view what) {
    std::string text(name);
    text += ':';
    text += std::to_string(line);
    text += ": ";
    text += what;
    return text;
}

void PrintError(std::string_view message) {
    std::string text(kProgram);
    text += message;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

std::string FormatFrameListing(const FrameBytesArray& bytes) {
    std::string text = "frame";
    for (const std::uint8_t b : bytes) {
        text += ' ';
        AppendHex(text, b);
    }
    const bool address = AddressComplementHolds(bytes);
    const bool command = CommandComplementHolds(bytes);
    if (address && command) {
        text += " nec A=";
        AppendHex(text, bytes[0]);
    } else if (command) {
        // The extended form sends a 16-bit address low byte first.
        text += " nec-ext A=";
        AppendHex(text, bytes[1]);
        AppendHex(text, bytes[0]);
    } else {
        text += " invalid";
        return text;
    }
    text += " C=";
    AppendHex(text, bytes[2]);
    return text;
}

ToolSink::ToolSink(WriteLine write, ReplayOptions options)
    : write_(std::move(write)), options_(std::move(options)) {}

void ToolSink::Emit(std::string_view line) {
    if (error_.empty() && !write_(line)) {
        error_ = "cannot write the output";
    }
}

void ToolSink::AppendLine(std::string_view line) {
    Emit(line);
}

void ToolSink::FrameCompleted(const FrameBytesArray& bytes) {
    if (options_.frames) {
        Emit(FormatFrameListing(bytes));
    }
}

void ToolSink::Draw(const Drawing& drawing) {
    // Rasterising is the costly part of a report; without an export nobody sees the picture.
    if (options_.pngDir.empty() || !error_.empty()) {
        return;
    }
    drawing.ReplayOn(canvas_);
    const unsigned index = pngCount_ + 1;
    std::string why;
    if (!WritePng(canvas_, FramePngPath(options_.pngDir, index), why)) {
        error_ = std::move(why);
        return;
    }
    pngCount_ = index;
}

void FeedPeriod(CaptureState& state, const Period& period) {
    const std::uint8_t length = LengthFromMicros(period.micros);
    if (period.kind == PeriodKind::Mark) {
        MarkEnded(state, length);
    } else {
        SpaceEnded(state, length);
    }
}

std::string ReplayStream(std::FILE* in, std::string_view name, ToolSink& sink) {
    NoSleeper noPause;
    CaptureState state;
    state.CaptureForm = &sink;
    state.ReportPause = &noPause;

    LineReader reader(in);
    std::string_view line;
    while (reader.Next(line)) {
        const ParsedLine parsed = ParseMode2Line(line);
        if (parsed.kind == LineKind::Skip) {
            continue;
        }
        if (parsed.kind == LineKind::Error) {
            std::string_view shown = line;
            while (!shown.empty() && (shown.back() == '\r' || shown.back() == ' ')) {
                shown.remove_suffix(1);
            }
            std::string what(parsed.error);
            what += ": \"";
            what += shown.substr(0, kQuotedLineMax);
            if (shown.size() > kQuotedLineMax) {
                what += "...";
            }
            what += '"';
            return Located(name, reader.LineNumber(), what);
        }
        FeedPeriod(state, parsed.period);
        if (!sink.Error().empty()) {
            return Located(name, reader.LineNumber(), sink.Error());
        }
    }
    if (reader.Failed()) {
        std::string what = "cannot read the input";
        if (reader.ReadErrno() != 0) {
            what += ": ";
            what += std::strerror(reader.ReadErrno());
        }
        return Located(name, reader.LineNumber() + 1, what);
    }
    return {};
}

int RunReplay(const std::string& file, const ReplayOptions& options) {
    if (!options.pngDir.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(options.pngDir, ec)) {
            PrintError(options.pngDir + ": not an existing folder (--png-dir)");
            return 2;
        }
    }

    const bool useStdin = file.empty() || file == "-";
    const std::string name = useStdin ? std::string("<stdin>") : file;
    std::FILE* in = stdin;
    if (!useStdin) {
        errno = 0;
        in = std::fopen(file.c_str(), "rb");
        if (in == nullptr) {
            PrintError(file + ": cannot open: " + std::strerror(errno));
            return 2;
        }
    }

    ToolSink sink(
        [](std::string_view line) {
            return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
                   std::fputc('\n', stdout) != EOF;
        },
        options);
    std::string error = ReplayStream(in, name, sink);
    if (!useStdin) {
        std::fclose(in);
    }
    if (std::fflush(stdout) != 0 && error.empty()) {
        error = "cannot write the output";
    }
    if (!error.empty()) {
        PrintError(error);
        return 2;
    }
    return 0;
}

}  // namespace nec::tool
