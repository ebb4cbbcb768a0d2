#include "tools/nec_decode/live.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "serial/messages.h"
#include "tools/nec_decode/analysis_tap.h"
#include "tools/nec_decode/diagnostics.h"
#include "tools/nec_decode/replay.h"
#include "tools/nec_decode/wake_and_stop.h"
#include "ui/form_logic.h"

namespace nec::tool {
namespace {

// Enough to keep the capture going while the terminal or the PNG export is slow.
constexpr std::size_t kQueueCapacity = 2048;

std::string SystemReason(int code) {
    return code != 0 ? std::strerror(code) : "unknown error";
}

bool WriteLine(std::FILE* out, std::string_view line) {
    return std::fwrite(line.data(), 1, line.size(), out) == line.size() &&
           std::fputc('\n', out) != EOF;
}

// The window's form, headless: the log goes to standard output, the diagrams to the PNG
// export, frames to the listing, and measured periods to the analysis and the recording.
class LiveView final : public ui::FormView {
  public:
    LiveView(const LiveOptions& options, const LiveEnvironment& env)
        : options_(options),
          env_(env),
          sink_([out = env.out](std::string_view line) { return WriteLine(out, line); },
                ReplayOptions{options.pngDir, options.frames, options.json}),
          tap_(
              options.json, [this](std::string_view line) { sink_.Write(line); },
              [this](std::string_view note) {
                  PrintError(env_.err, options_.port + ": " + std::string(note));
              }) {
        sink_.SetTap(&tap_);
    }

    // Opened only once the port is, so a port that cannot be opened leaves an existing
    // recording as it was.
    bool OpenRecord() {
        if (options_.record.empty()) {
            return true;
        }
        record_ = std::fopen(options_.record.c_str(), "w");
        if (record_ == nullptr) {
            error_ = options_.record + ": cannot write the recording: " + SystemReason(errno);
            return false;
        }
        return true;
    }

    // After each batch of capture output: what was recorded is on disk, whole lines only.
    void Flush() {
        if (std::fflush(env_.out) != 0) {
            const int reason = errno;  // the flush's own, before anything else can change it
            if (error_.empty() && sink_.Error().empty()) {
                error_ = "cannot write the output: " + SystemReason(reason);
            }
        }
        if (record_ != nullptr) {
            if (std::fflush(record_) != 0) {
                RecordFailed();
            } else {
                committed_ = written_;
            }
        }
    }

    // Flushes and closes the recording; false when its last bytes could not be written.
    void CloseRecord() {
        if (record_ != nullptr) {
            const bool flushed = std::fflush(record_) == 0;
            const int flushErrno = errno;
            const bool closed = std::fclose(record_) == 0;
            const int closeErrno = errno;
            record_ = nullptr;
            if (!flushed || !closed) {
                if (error_.empty()) {
                    error_ = options_.record + ": cannot write the recording: " +
                             SystemReason(flushed ? closeErrno : flushErrno);
                }
                CutToWholeLines();
            }
        }
    }

    // The first failure; empty while everything could be written.
    [[nodiscard]] std::string Error() const {
        if (!error_.empty()) {
            return error_;
        }
        if (!sink_.Error().empty()) {
            return sink_.Error() + ": " + SystemReason(sinkErrno_);
        }
        return {};
    }

    // ui::FormView
    [[nodiscard]] std::string PortText() const override { return options_.port; }
    void SetPorts(const std::vector<std::string>& /*names*/) override {}
    void SetStartEnabled(bool /*enabled*/) override {}
    [[nodiscard]] bool InvertChecked() const override { return options_.invert; }
    void AppendLog(std::string_view lines) override {
        for (std::size_t start = 0; start <= lines.size();) {
            const std::size_t end = std::min(lines.find('\n', start), lines.size());
            Emit([&] { sink_.AppendLine(lines.substr(start, end - start)); });
            start = end + 1;
        }
    }
    void ShowDrawing(const Drawing& drawing) override {
        Emit([&] { sink_.Draw(drawing); });
    }
    void FrameCompleted(const FrameBytesArray& bytes) override {
        Emit([&] { sink_.FrameCompleted(bytes); });
    }
    void PeriodMeasured(bool mark, double micros) override {
        // mode2 counts whole microseconds; truncating here and milliseconds in the replay
        // gives the lengths the capture measured.
        const auto whole = micros > 0.0 && micros < 1.8e19
                               ? static_cast<unsigned long long>(std::floor(micros))
                               : 0ULL;
        if (options_.observer != nullptr) {
            options_.observer->Period(mark, whole);
        }
        Emit([&] { tap_.Period(mark, whole); });
        if (record_ == nullptr) {
            return;
        }
        const int n = std::fprintf(record_, "%s %llu\n", mark ? "pulse" : "space", whole);
        if (n < 0) {
            RecordFailed();
        } else {
            written_ += static_cast<std::uintmax_t>(n);
        }
    }
    // nec-decode's own message, naming the port; the window's words where it has them.
    void OpenFailed(const std::string& name, const serial::OpenResult& result) override {
        const std::string line = serial::text::StartOpenErrorLine(result, name);
        if (!line.empty()) {
            PrintError(env_.err, name + ": " + line);
        } else {
            PrintError(env_.err, name + ": cannot open: " + SystemReason(result.systemCode) +
                                     " (system error " + std::to_string(result.systemCode) + ")");
        }
    }

  private:
    // Runs one write into the sink and keeps the system's reason of its first failure.
    template <class Write>
    void Emit(Write&& write) {
        const bool failedBefore = !sink_.Error().empty();
        errno = 0;
        write();
        if (!failedBefore && !sink_.Error().empty()) {
            sinkErrno_ = errno;
        }
    }

    void RecordFailed() {
        const int reason = errno;  // the failing call's own
        if (error_.empty()) {
            error_ = options_.record + ": cannot write the recording: " + SystemReason(reason);
        }
        // Nothing more goes into a recording that lost bytes.
        std::fclose(record_);
        record_ = nullptr;
        CutToWholeLines();
    }

    // A write that failed part way may have left part of a line on disk: the recording ends
    // where the last batch that was written whole ended. Only a regular file can be cut.
    void CutToWholeLines() const {
        std::error_code ec;
        if (std::filesystem::is_regular_file(options_.record, ec) &&
            std::filesystem::file_size(options_.record, ec) > committed_ && !ec) {
            std::filesystem::resize_file(options_.record, committed_, ec);
        }
    }

    const LiveOptions& options_;
    const LiveEnvironment& env_;
    ToolSink sink_;
    AnalysisTap tap_;
    std::FILE* record_ = nullptr;
    std::uintmax_t written_ = 0;    // bytes of whole lines handed to the recording
    std::uintmax_t committed_ = 0;  // of which known to be on disk
    std::string error_;
    int sinkErrno_ = 0;
};

}  // namespace

int RunLive(const LiveOptions& options, const LiveEnvironment& env) {
    if (!options.pngDir.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(options.pngDir, ec)) {
            PrintError(env.err, options.pngDir + ": not an existing folder (--png-dir)");
            return kExitDataError;
        }
    }

    if (!options.record.empty()) {
        // Checked before the port is opened, without creating or truncating anything: the
        // file itself is opened only once the port is.
        const std::filesystem::path record(options.record);
        const std::filesystem::path folder =
            record.has_parent_path() ? record.parent_path() : std::filesystem::path(".");
        std::error_code ec;
        if (std::filesystem::is_directory(record, ec)) {
            PrintError(env.err, options.record + ": is a folder, not a file (--record)");
            return kExitDataError;
        }
        if (!std::filesystem::is_directory(folder, ec)) {
            PrintError(env.err, options.record + ": its folder does not exist (--record)");
            return kExitDataError;
        }
    }

    WakeAndStop waker;
    if (!waker.Ok()) {
        PrintError(env.err, "cannot set up the wake-up and signal handling");
        return kExitDataError;
    }

    LiveView view(options, env);
    ui::FormDeps deps;
    // The environment's opener outlives the run; the form only borrows it.
    deps.opener = std::shared_ptr<serial::PortOpener>(&env.opener, [](serial::PortOpener*) {});
    deps.clock = &env.clock;
    deps.startWait = env.startWait;
    deps.reportPause = &env.reportPause;
    // The analysis decoder needs every period and the window's completed frames.
    deps.observe = {true, true};
    // Its own analysis tap reads the codes; the window's export collection is not needed here.
    deps.collectCodes = false;
    deps.queueCapacity = kQueueCapacity;
    ui::FormLogic form(view, waker, std::move(deps));

    form.Start();
    if (!form.Capturing()) {
        // The port could not be opened, or the capture could not start on it (an unusable
        // counter): the window's line says which.
        view.Flush();
        if (const std::string error = view.Error(); !error.empty()) {
            PrintError(env.err, error);
            return kExitDataError;
        }
        return kExitPortFailed;
    }
    int status = kExitSuccess;
    if (!view.OpenRecord()) {
        form.Stop();
        status = kExitDataError;
    }
    view.Flush();
    if (options.observer != nullptr && form.Capturing()) {
        options.observer->CaptureStarted(waker);
    }

    while (form.Capturing() && view.Error().empty()) {
        const bool stopAsked = waker.Wait();
        form.ApplyCaptureOutput();
        view.Flush();
        if (!form.Capturing()) {
            status = kExitPortFailed;  // the signal was lost: the form went idle on its own
        } else if (stopAsked) {
            break;
        }
        if (options.observer != nullptr) {
            options.observer->Poll();
            if (options.observer->Finished()) {
                break;  // the learn session is over: a clean stop
            }
        }
    }
    // A stop request, or output that can no longer be written: either way the capture ends
    // cleanly and the recording is complete.
    form.Stop();
    view.Flush();
    view.CloseRecord();
    if (const std::string error = view.Error(); !error.empty()) {
        PrintError(env.err, error);
        return kExitDataError;
    }
    return status;
}

int RunLive(const LiveOptions& options) {
    const auto opener = serial::MakeSystemPortOpener();
    SystemSleeper sleeper;
    return RunLive(options, {*opener, serial::SystemClock(), sleeper, stdout, stderr});
}

}  // namespace nec::tool
