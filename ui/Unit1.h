// The main window: event log, free ports, Start/Stop/Refresh, the invert box and the diagram.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>

#include "decoder/drawing.h"
#include "decoder/nec_decoder.h"
#include "decoder/output.h"
#include "serial/capture.h"
#include "serial/discovery.h"
#include "serial/port.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QSocketNotifier;

namespace nec::ui {

class DiagramImage;
class EventFdWaker;

// What the window reaches the machine through. Anything left empty is the system's own, so
// the program passes a default-constructed value and tests replace only what they fake.
struct FormDeps {
    serial::SystemRoots roots;  // where the system back ends look
    std::function<std::unique_ptr<serial::DeviceSource>()> deviceSource;
    std::shared_ptr<serial::PortOpener> opener;
    serial::Clock* clock = nullptr;
    Sleeper* startWait = nullptr;    // Start's 500 ms after a successful open
    Sleeper* reportPause = nullptr;  // the frame report's 50 ms on the capture thread
};

inline constexpr unsigned kStartWaitMs = 500;
// The CTS bit of the modem status word: what the invert box masks.
inline constexpr std::uint8_t kInvertCts = 16;
// Events the capture may hand over before the window drains them; beyond that they are
// counted as lost rather than making the capture wait.
inline constexpr std::size_t kQueueCapacity = 1024;

}  // namespace nec::ui

class TForm1 : public QWidget {
  public:
    explicit TForm1(nec::ui::FormDeps deps = {});
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Controls, in the order the window declares them.
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    nec::ui::DiagramImage* S = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QComboBox* PORTS = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button3 = nullptr;
    QCheckBox* PIN = nullptr;

    void FormShow();
    void Button1Click();  // Start
    void Button2Click();  // Stop
    void Button3Click();  // Refresh
    void FormCreate();
    void PINClick();

    // Applies, in order, every line and drawing the capture has handed over; an Ended event
    // returns the window to idle as Stop would. What the capture's wake-up runs.
    void ApplyCaptureOutput();

    [[nodiscard]] nec::CaptureState& State() { return state_; }
    [[nodiscard]] bool Capturing() const { return session_ != nullptr; }
    // The capture's side of the handover, for benchmarks that play the capture themselves.
    [[nodiscard]] nec::serial::CaptureOutput& CaptureSink();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BuildControls();
    void SetButtons(bool startEnabled);
    void SwitchButtons();
    void AppendLine(std::string_view line);
    // Drains the queue; true when the capture reported that it ended on its own.
    bool DrainCapture();
    // Stops and joins a running capture, then applies what it handed over before it ended.
    void EndCapture();

    std::function<std::unique_ptr<nec::serial::DeviceSource>()> deviceSource_;
    std::shared_ptr<nec::serial::PortOpener> opener_;
    nec::serial::Clock& clock_;
    nec::Sleeper& startWait_;
    nec::Sleeper& reportPause_;

    nec::CaptureState state_;
    std::unique_ptr<nec::ui::EventFdWaker> waker_;
    std::unique_ptr<nec::serial::CaptureQueue> queue_;
    QSocketNotifier* wakeNotifier_ = nullptr;
    // Declared after the queue and the state it writes to, so it is gone before them.
    std::unique_ptr<nec::serial::CaptureSession> session_;
    nec::Drawing replay_{};  // a drawing event copied out of the queue for ReplayOn
    bool shownOnce_ = false;
};

// The one window. Set before the window is constructed, so it is valid while FormCreate runs.
extern TForm1* Form1;

// Stores the new window in Form1, then constructs it (FormCreate runs inside).
TForm1* CreateForm1(nec::ui::FormDeps deps = {});
// Destroys Form1 (a running capture is stopped without a log line) and clears it.
void DestroyForm1();
