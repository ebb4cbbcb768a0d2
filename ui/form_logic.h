// The main window's behaviour, once, free of any toolkit: start-up, Start, Stop, Refresh, the
// invert box, the capture session and the capture's output applied in order. The Qt window,
// the Win32 window and `nec-decode --port` are thin front ends over it: they create their
// controls, forward clicks, show what they are told and wake their own thread when the
// capture has output waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/drawing.h"
#include "decoder/nec_decoder.h"
#include "decoder/output.h"
#include "serial/capture.h"
#include "serial/capture_queue.h"
#include "serial/discovery.h"
#include "serial/port.h"
#include "ui/export_codes.h"

namespace nec::ui {

// A front end's controls, as the form logic sees them. Called on the window's thread only.
class FormView {
  public:
    // The text of PORTS: what the operator typed or picked.
    [[nodiscard]] virtual std::string PortText() const = 0;
    // Replaces the items of PORTS; its text becomes the first item, or empty without items.
    virtual void SetPorts(const std::vector<std::string>& names) = 0;
    // Button1 (Start) takes `enabled`, Button2 (Stop) the opposite.
    virtual void SetStartEnabled(bool enabled) = 0;
    // Whether PIN is checked.
    [[nodiscard]] virtual bool InvertChecked() const = 0;
    // Appends one or more whole lines, joined by '\n', at the end of Memo1.
    virtual void AppendLog(std::string_view lines) = 0;
    // Plays a drawing onto the picture of S and has it shown.
    virtual void ShowDrawing(const Drawing& drawing) = 0;

    // Only for front ends that asked for them (CaptureQueueOptions); in order with the lines.
    virtual void FrameCompleted(const FrameBytesArray& /*bytes*/) {}
    // mark: a mark ended (else a space); micros: its length in microseconds, converted from
    // the capture's counter ticks (CaptureOutput::PeriodMeasured takes ticks).
    virtual void PeriodMeasured(bool /*mark*/, double /*micros*/) {}
    // Start's open failed: by default the window's line for it, if that failure has one.
    virtual void OpenFailed(const std::string& name, const serial::OpenResult& result);
    // «Экспорт кодов…»'s save dialog, offering kExportFileTypes; nothing when cancelled.
    virtual std::optional<ExportTarget> AskExportTarget() { return std::nullopt; }

  protected:
    ~FormView() = default;
};

// What the form reaches the machine through. Anything left empty is the system's own, so a
// program passes a default-constructed value and tests replace only what they fake.
struct FormDeps {
    serial::SystemRoots roots;  // where the system back ends look
    std::function<std::unique_ptr<serial::DeviceSource>()> deviceSource;
    std::shared_ptr<serial::PortOpener> opener;
    serial::Clock* clock = nullptr;
    Sleeper* startWait = nullptr;    // Start's 500 ms after a successful open
    Sleeper* reportPause = nullptr;  // the frame report's 50 ms on the capture thread
    serial::CaptureQueueOptions observe;
    // Events the capture may hand over before the front end drains them; beyond that they
    // are counted as lost rather than making the capture wait.
    std::size_t queueCapacity = 1024;
    // «Экспорт кодов…» reads its codes from the capture's measured periods, which then cross
    // the queue as well, a slot each. A front end without the export can leave them out.
    bool collectCodes = true;
};

inline constexpr unsigned kStartWaitMs = 500;
// The CTS bit of the modem status word: what the invert box masks.
inline constexpr std::uint8_t kInvertCts = 16;

class FormLogic {
  public:
    // `waker` wakes the front end's thread when capture output waits; it is called on the
    // capture thread and must never block. Both outlive the logic.
    FormLogic(FormView& view, serial::Waker& waker, FormDeps deps = {});
    // A running capture is stopped and joined without a log line and its port closed: how
    // closing the window ends a capture (DestroyForm).
    ~FormLogic();
    FormLogic(const FormLogic&) = delete;
    FormLogic& operator=(const FormLogic&) = delete;

    // Refresh, then Start, as if the operator had pressed the two buttons.
    void FormCreate();
    // Clears the diagram.
    void FormShow();
    // The buttons. A click on a button that is disabled does nothing.
    void Start();    // Button1
    void Stop();     // Button2
    void Refresh();  // Button3
    // PIN was clicked: the capture takes the box's state at once.
    void InvertClicked();

    // The front end's wake-up: applies, in order, everything the capture handed over; an
    // Ended event returns the form to idle as Stop would.
    void ApplyCaptureOutput();

    // «Экспорт кодов…»: the codes seen since the last Start to a file the view asks for, one
    // log line saying how it went. Without codes, a line saying so and no dialog.
    void ExportCodes();
    void ExportCodes(const ExportTarget& target);
    [[nodiscard]] const remote::CodeBook& Codes() const { return codes_.Codes(); }

    [[nodiscard]] bool StartEnabled() const { return startEnabled_; }
    [[nodiscard]] bool Capturing() const { return session_ != nullptr; }
    [[nodiscard]] CaptureState& State() { return state_; }
    // The capture's side of the handover, for benchmarks that play the capture themselves.
    [[nodiscard]] serial::CaptureOutput& CaptureSink() { return queue_; }

  private:
    void SetStartEnabled(bool enabled);
    void SwitchButtons();
    void AppendLine(std::string_view line);
    // Drains the queue; true when the capture reported that it ended on its own.
    bool DrainCapture();
    // Stops and joins a running capture, then applies what it handed over before it ended.
    void EndCapture();

    FormView& view_;
    std::function<std::unique_ptr<serial::DeviceSource>()> deviceSource_;
    std::shared_ptr<serial::PortOpener> opener_;
    serial::Clock& clock_;
    Sleeper& startWait_;
    Sleeper& reportPause_;

    CaptureState state_;
    serial::CaptureQueue queue_;
    // Declared after the queue and the state it writes to, so it is gone before them.
    std::unique_ptr<serial::CaptureSession> session_;
    std::unique_ptr<Drawing> replay_;  // a drawing copied out of the queue to be shown
    // The capture's periods are always queued, for the codes; the view sees them if it asked.
    bool viewWantsPeriods_ = false;
    CodeCollector codes_;
    bool startEnabled_ = true;
};

}  // namespace nec::ui
