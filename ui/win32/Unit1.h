// The main window on Win32, made of the standard Windows controls: event log, free ports,
// Start/Stop/Refresh, the invert box and the diagram. Every decision is the form logic's; this
// class creates the controls, forwards their clicks and shows what it is told.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/drawing.h"
#include "ui/form_window.h"
#include "ui/win32/controls.h"
#include "ui/win32/export_dialog.h"
#include "ui/win32/gdi_picture.h"
#include "ui/win32/message_loop.h"
#include "ui/win32/post_waker.h"

namespace nec::ui::win32 {

// Posted by the capture's wake-up; the window procedure applies the capture's output.
inline constexpr UINT kCaptureOutputMessage = WM_APP + 1;
inline constexpr wchar_t kFormCaption[] = L"ДЕКОДЕР NEC";

// Control ids, clear of IDOK and IDCANCEL, which the dialog keys Enter and Esc send.
enum ControlId : int {
    kMemo1Id = 100,
    kLabel1Id,
    kGroupBox1Id,
    kSId,
    kButton1Id,
    kButton2Id,
    kPortsId,
    kLabel2Id,
    kButton3Id,
    kPinId,
};

}  // namespace nec::ui::win32

class TForm1 final : public nec::ui::FormWindow {
  public:
    // Creates the window and its controls (hidden), then runs FormCreate.
    explicit TForm1(nec::ui::FormDeps deps = {});
    // A running capture is stopped and joined without a log line, then the window goes.
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The form's own window.
    HWND Handle = nullptr;
    // Controls, in the order the window declares them.
    HWND Memo1 = nullptr;
    HWND Label1 = nullptr;
    HWND GroupBox1 = nullptr;
    HWND S = nullptr;
    HWND Button1 = nullptr;
    HWND Button2 = nullptr;
    HWND PORTS = nullptr;
    HWND Label2 = nullptr;
    HWND Button3 = nullptr;
    HWND PIN = nullptr;

    // The handlers (FormCreate, FormShow, Button1Click, ...) are nec::ui::FormWindow's.

    // Shows the window; FormShow runs as it becomes visible.
    void Show(int command = SW_SHOWNORMAL);

    // What the form logic sees of the controls.
    [[nodiscard]] std::string PortText() const override;
    void SetPorts(const std::vector<std::string>& names) override;
    void SetStartEnabled(bool enabled) override;
    [[nodiscard]] bool InvertChecked() const override;
    void AppendLog(std::string_view lines) override;
    void ShowDrawing(const nec::Drawing& drawing) override;
    std::optional<nec::ui::ExportTarget> AskExportTarget() override;

    // The save dialog of «Экспорт кодов…»; a test puts its own answer here.
    std::function<std::optional<nec::ui::ExportTarget>(HWND owner)> exportDialog =
        nec::ui::win32::ShowExportDialog;

    // The picture S shows.
    [[nodiscard]] const nec::ui::win32::GdiPicture& Picture() const { return picture_; }

  private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    HWND CreateChild(HWND parent, DWORD exStyle, const wchar_t* className, const wchar_t* text,
                     DWORD style, RECT place, int id);
    void FitLabel(HWND label) const;
    LRESULT ControlColors(HDC dc, HWND control);
    void Command(int id, int notification);
    void RestoreFocus();
    void ShowMemo1Menu(LPARAM where);

    HFONT font_ = nullptr;
    HBRUSH portsBrush_ = nullptr;
    nec::ui::win32::GdiPicture picture_;
    nec::ui::win32::PostMessageWaker waker_;
    HWND focusBeforeDeactivate_ = nullptr;
    bool destroying_ = false;
};

// The one window. Set before the window is constructed, so it is valid while FormCreate runs.
extern TForm1* Form1;

// Stores the new window in Form1, then constructs it (FormCreate runs inside).
TForm1* CreateForm1(nec::ui::FormDeps deps = {});
// Destroys Form1 (a running capture is stopped and joined without a log line) and clears it:
// how the program ends (nec::ui::DestroyForm).
void DestroyForm1();
