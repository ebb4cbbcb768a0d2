#include "ui/form_logic.h"

#include <algorithm>
#include <string>
#include <utility>

#include "decoder/frame_report.h"
#include "serial/messages.h"
#include "ui/code_export.h"

namespace nec::ui {
namespace {

namespace text = serial::text;

Sleeper& SystemSleeperInstance() {
    static SystemSleeper sleeper;
    return sleeper;
}

serial::CaptureQueueOptions QueueOptions(const FormDeps& deps) {
    serial::CaptureQueueOptions options = deps.observe;
    options.periods = options.periods || deps.collectCodes;
    return options;
}

}  // namespace

void FormView::OpenFailed(const std::string& name, const serial::OpenResult& result) {
    const std::string line = text::StartOpenErrorLine(result, name);
    if (!line.empty()) {
        AppendLog(line);
    }
}

FormLogic::FormLogic(FormView& view, serial::Waker& waker, FormDeps deps)
    : view_(view),
      deviceSource_(std::move(deps.deviceSource)),
      opener_(std::move(deps.opener)),
      clock_(deps.clock != nullptr ? *deps.clock : serial::SystemClock()),
      startWait_(deps.startWait != nullptr ? *deps.startWait : SystemSleeperInstance()),
      reportPause_(deps.reportPause != nullptr ? *deps.reportPause : SystemSleeperInstance()),
      queue_(std::max<std::size_t>(deps.queueCapacity, 1), waker, QueueOptions(deps)),
      replay_(std::make_unique<Drawing>()),
      viewWantsPeriods_(deps.observe.periods) {
    if (!deviceSource_) {
        deviceSource_ = [roots = deps.roots] { return serial::MakeSystemDeviceSource(roots); };
    }
    if (!opener_) {
        opener_ = serial::MakeSystemPortOpener(deps.roots);
    }
    state_.CaptureForm = &queue_;
    state_.ReportPause = &reportPause_;
    SetStartEnabled(true);
}

FormLogic::~FormLogic() {
    // The capture ends without a log line; the thread must be joined before the queue and
    // the state it writes to go away.
    if (session_) {
        session_->Stop();
        session_.reset();
    }
}

// The one place that sets the buttons' enabled state; they are always opposite.
void FormLogic::SetStartEnabled(bool enabled) {
    startEnabled_ = enabled;
    view_.SetStartEnabled(enabled);
}

// Start takes Stop's state, Stop the opposite: from idle to capturing and back.
void FormLogic::SwitchButtons() {
    SetStartEnabled(!startEnabled_);
}

void FormLogic::AppendLine(std::string_view line) {
    view_.AppendLog(line);
}

void FormLogic::FormCreate() {
    Refresh();
    Start();
}

void FormLogic::FormShow() {
    Drawing clear;
    ClearDiagram(clear);
    view_.ShowDrawing(clear);
}

void FormLogic::Start() {
    if (!startEnabled_) {
        return;
    }
    const std::string name = view_.PortText();
    if (name.empty()) {
        return;
    }
    // Switched before the open and left so when it fails: the open-failed state looks like
    // capturing, and Stop or Refresh leaves it.
    SwitchButtons();
    serial::OpenResult opened = opener_->Open(name);
    if (!opened.port) {
        view_.OpenFailed(name, opened);
        return;
    }
    // Told once, before anything says the capture started: the port closes again and the
    // form is idle. A device that times the periods itself needs no counter.
    if (!opened.port->TimesPeriods() && clock_.Frequency() <= 0) {
        opened.port.reset();
        AppendLine(text::kCounterUnusable);
        SwitchButtons();
        return;
    }
    startWait_.SleepMs(kStartWaitMs);
    AppendLine(std::string(text::kStarted) + name);
    if (const std::string notice = text::StartNoticeLine(opened, name); !notice.empty()) {
        AppendLine(notice);
    }
    // Taken from the box at every start, so the box and the capture never disagree.
    state_.InvertMask.store(view_.InvertChecked() ? kInvertCts : 0);
    state_.CaptureForm = &queue_;
    state_.ReportPause = &reportPause_;
    codes_.Clear();
    session_ = std::make_unique<serial::CaptureSession>(std::move(opened.port), name, state_,
                                                        clock_, queue_);
}

void FormLogic::Stop() {
    if (startEnabled_) {
        return;
    }
    SwitchButtons();
    EndCapture();
    AppendLine(std::string(text::kStopped) + view_.PortText());
}

void FormLogic::Refresh() {
    // The scan's probes would collide with a capture holding the port.
    if (!startEnabled_) {
        Stop();
    }
    view_.SetPorts({});
    std::vector<std::string> ports;
    if (std::unique_ptr<serial::DeviceSource> source = deviceSource_()) {
        serial::ScanPorts(ports, *source, *opener_,
                          [this](std::string_view line) { AppendLine(line); });
    }
    view_.SetPorts(ports);
    if (!ports.empty()) {
        AppendLine(std::to_string(ports.size()) + std::string(text::kFreeCount));
    }
}

void FormLogic::InvertClicked() {
    state_.InvertMask.store(view_.InvertChecked() ? kInvertCts : 0);
}

bool FormLogic::DrainCapture() {
    bool ended = false;
    // Lines that arrive together go into the log in one append: one layout and one scroll
    // for the lot instead of one per line.
    std::string lines;
    const auto flushLines = [&] {
        if (!lines.empty()) {
            view_.AppendLog(lines);
            lines.clear();
        }
    };
    queue_.Drain([&](const serial::CaptureEvent& e) {
        switch (e.kind) {
            case serial::CaptureEvent::Kind::Line:
                if (!lines.empty()) {
                    lines += '\n';
                }
                lines.append(e.Text());
                break;
            case serial::CaptureEvent::Kind::Drawing:
                flushLines();
                std::copy_n(e.ops.begin(), e.count, replay_->ops.begin());
                replay_->count = e.count;
                view_.ShowDrawing(*replay_);
                break;
            case serial::CaptureEvent::Kind::Frame:
                flushLines();
                view_.FrameCompleted(e.frame);
                break;
            case serial::CaptureEvent::Kind::Period:
                flushLines();
                // The counter's frequency was set by the capture before its first period.
                {
                    const double micros = e.ticks * 1e6 / state_.CounterFrequency;
                    codes_.Period(e.mark, micros);
                    if (viewWantsPeriods_) {
                        view_.PeriodMeasured(e.mark, micros);
                    }
                }
                break;
            case serial::CaptureEvent::Kind::Ended:
                ended = true;
                break;
        }
    });
    if (const std::uint64_t lost = queue_.TakeLost(); lost > 0) {
        if (!lines.empty()) {
            lines += '\n';
        }
        lines += std::string(text::kEventsLost) + std::to_string(lost);
    }
    flushLines();
    return ended;
}

void FormLogic::ApplyCaptureOutput() {
    // The capture's own line came before its Ended; then the form goes idle as if Stop.
    if (DrainCapture() && session_) {
        Stop();
    }
}

void FormLogic::EndCapture() {
    if (!session_) {
        return;
    }
    session_->Stop();
    session_.reset();
    // What the capture handed over before it ended belongs before Stop's own line. An Ended
    // among it changes nothing: the capture is over either way.
    DrainCapture();
}

void FormLogic::ExportCodes() {
    if (codes_.Codes().empty()) {
        AppendLine(kNoCodes);
        return;
    }
    if (const std::optional<ExportTarget> target = view_.AskExportTarget()) {
        ExportCodes(*target);
    }
}

void FormLogic::ExportCodes(const ExportTarget& target) {
    const remote::Remote& codes = codes_.Codes().remote();
    if (codes.keys.empty()) {
        AppendLine(kNoCodes);
        return;
    }
    const std::string path = WithFormatSuffix(target.path, target.format);
    const std::string failure = WriteWholeFile(path, remote::Render(codes, target.format));
    if (failure.empty()) {
        AppendLine(std::string(kCodesSaved) + std::to_string(codes.keys.size()) + "):" + path);
    } else {
        AppendLine(std::string(kCodesNotSaved) + failure);
    }
}

}  // namespace nec::ui
