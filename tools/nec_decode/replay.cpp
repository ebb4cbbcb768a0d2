#include "tools/nec_decode/replay.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "decoder/frame_report.h"
#include "tools/nec_decode/analysis_tap.h"
#include "tools/nec_decode/diagnostics.h"
#include "tools/nec_decode/input.h"
#include "tools/nec_decode/png_export.h"
#include "tools/nec_decode/text.h"

namespace nec::tool {
namespace {

// "NAME:LINE: what", or "NAME: what" before the first line.
std::string Located(std::string_view name, std::uint64_t line, std::string_view what) {
    std::string text(name);
    if (line > 0) {
        text += ':';
        text += std::to_string(line);
    }
    text += ": ";
    text += what;
    return text;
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

ToolSink::ToolSink(WriteLine write, ReplayOptions options, FlushOutput flush)
    : write_(std::move(write)), flush_(std::move(flush)), options_(std::move(options)) {}

// Called right after the failed write or flush, while errno still says why.
void ToolSink::OutputFailed() {
    const int why = errno;
    error_ = "cannot write the output";
    if (why != 0) {
        error_ += ": ";
        error_ += std::strerror(why);
    }
}

void ToolSink::Emit(std::string_view line) {
    if (!error_.empty()) {
        return;
    }
    errno = 0;
    if (!write_(line)) {
        OutputFailed();
    }
}

bool ToolSink::Flush() {
    if (error_.empty() && flush_) {
        errno = 0;
        if (!flush_()) {
            OutputFailed();
        }
    }
    return error_.empty();
}

void ToolSink::AppendLine(std::string_view line) {
    if (tap_ != nullptr) {
        tap_->WindowLine(line);
        if (tap_->Json()) {
            return;
        }
    }
    Emit(line);
}

void ToolSink::FrameCompleted(const FrameBytesArray& bytes) {
    if (tap_ != nullptr) {
        tap_->WindowFrame(bytes);
    }
    ++completed_;
    if (options_.frames) {
        Emit(FormatFrameListing(bytes));
    }
}

void ToolSink::Draw(const Drawing& drawing) {
    // Without an export nobody sees the picture (and the replay's reports draw none).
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
    if (period.IsMark()) {
        MarkEnded(state, length);
    } else {
        SpaceEnded(state, length);
    }
}

std::string ReplayStream(ByteSource& in, std::string_view name, ToolSink& sink,
                         std::optional<RecordingFormat> format, PeriodObserver* observer) {
    NoSleeper noPause;
    CaptureState state;
    state.CaptureForm = &sink;
    state.ReportPause = &noPause;

    RecordingReader reader(in, format);
    // Everything the lines so far produced is out before the reading waits for more.
    reader.SetWaitHook([&sink] { return sink.Flush(); });
    std::span<const Period> periods;
    for (;;) {
        switch (reader.NextLine(periods)) {
            case RecordingReader::Status::Period:
                for (std::size_t i = 0; i < periods.size(); ++i) {
                    if (observer != nullptr) {
                        observer->Period(periods[i].IsMark(), periods[i].micros);
                    }
                    if (AnalysisTap* tap = sink.Tap()) {
                        tap->Period(periods[i].IsMark(), periods[i].micros);
                    }
                    FeedPeriod(state, periods[i]);
                    if (!sink.Error().empty()) {
                        return Located(name, reader.LineOf(i), sink.Error());
                    }
                }
                continue;
            case RecordingReader::Status::End:
                if (AnalysisTap* tap = sink.Tap()) {
                    tap->Finish();
                }
                return {};
            case RecordingReader::Status::Error:
                return Located(name, reader.LineNumber(), reader.Error());
            case RecordingReader::Status::Stopped:
                return Located(name, reader.LineNumber(), sink.Error());
        }
    }
}

std::string ReplayStream(std::FILE* in, std::string_view name, ToolSink& sink) {
    InputFile file = InputFile::Borrow(in);
    return ReplayStream(file, name, sink);
}

std::string UnreportedFramesNote(std::uint64_t count) {
    std::string text = std::to_string(count);
    text += count == 1 ? " frame" : " frames";
    text +=
        " completed that the log never reported (a report needs the next data bit and a frame "
        "whose inverted bytes check out); --frames lists every frame";
    return text;
}

int RunReplay(const std::string& file, const ReplayOptions& options,
              std::optional<RecordingFormat> format) {
    if (!options.pngDir.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(options.pngDir, ec)) {
            PrintError(options.pngDir + ": not an existing folder (--png-dir)");
            return kExitDataError;
        }
    }

    const bool useStdin = file.empty() || file == "-";
    const std::string name = useStdin ? std::string("<stdin>") : file;
    int openError = 0;
    InputFile in = useStdin ? InputFile::StandardInput() : InputFile::Open(file, openError);
    if (!in.Ok()) {
        PrintError(file + ": cannot open: " + std::strerror(openError));
        return kExitDataError;
    }

    ToolSink sink(
        [](std::string_view line) {
            return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
                   std::fputc('\n', stdout) != EOF;
        },
        options, [] { return std::fflush(stdout) == 0; });
    AnalysisTap tap(
        options.json, [&sink](std::string_view line) { sink.Write(line); },
        [&name](std::string_view note) { PrintError(name + ": " + std::string(note)); });
    sink.SetTap(&tap);
    std::string error = ReplayStream(in, name, sink, format, options.observer);
    if (!sink.Flush() && error.empty()) {
        error = sink.Error();
    }
    if (!error.empty()) {
        PrintError(error);
        return kExitDataError;
    }
    // With --json the frame objects say how the window read each frame.
    if (const std::uint64_t unreported = sink.UnreportedFrames(); unreported > 0 && !options.json) {
        PrintError(name + ": " + UnreportedFramesNote(unreported));
    }
    return kExitSuccess;
}

}  // namespace nec::tool
