// The Qt window: event log, free ports, Start/Stop/Refresh, the invert box and the diagram.
// A thin front end: it creates the controls, forwards their clicks to the form logic, shows
// what the logic tells it and wakes the window's thread when the capture has output waiting.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/form_window.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPoint;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QSocketNotifier;

namespace nec::ui {
class DiagramImage;
class EventFdWaker;
}  // namespace nec::ui

class TForm1 : public QWidget, public nec::ui::FormWindow {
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

    // The handlers (FormCreate, FormShow, Button1Click, ...) are nec::ui::FormWindow's.

    // What the capture's wake-up runs: acknowledges it, then applies the capture's output.
    void ApplyCaptureOutput();

    // Memo1's context menu at `pos` (the viewport's): the text box's own items, then «Экспорт
    // кодов…». The caller owns it.
    [[nodiscard]] QMenu* CreateMemo1Menu(const QPoint& pos);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BuildControls();
    void ShowMemo1Menu(const QPoint& pos);

    // nec::ui::FormView
    [[nodiscard]] std::string PortText() const override;
    void SetPorts(const std::vector<std::string>& names) override;
    void SetStartEnabled(bool enabled) override;
    [[nodiscard]] bool InvertChecked() const override;
    void AppendLog(std::string_view lines) override;
    void ShowDrawing(const nec::Drawing& drawing) override;
    std::optional<nec::ui::ExportTarget> AskExportTarget() override;

    std::unique_ptr<nec::ui::EventFdWaker> waker_;
    QSocketNotifier* wakeNotifier_ = nullptr;
    bool shownOnce_ = false;
};

// The one window. Set before the window is constructed, so it is valid while FormCreate runs.
extern TForm1* Form1;

// Stores the new window in Form1, then constructs it (FormCreate runs inside).
TForm1* CreateForm1(nec::ui::FormDeps deps = {});
// Destroys Form1 (a running capture is stopped and joined without a log line) and clears it:
// how the program ends (nec::ui::DestroyForm).
void DestroyForm1();
