// The main window on Win32, made of the standard Windows controls: event log, free ports,
// Start/Stop/Refresh, the invert box and the diagram. Every decision is the form logic's; this
// class creates the controls, forwards their clicks and shows what it is told.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/drawing.h"
#include "ui/form_logic.h"
#include "ui/win32/gdi_picture.h"
#include "ui/win32/post_waker.h"

namespace nec::ui::win32 {

// Posted by the capture's wake-up; the window procedure applies the capture's output.
inline constexpr UINT kCaptureOutputMessage = WM_APP + 1;
inline constexpr wchar_t kFormClassName[] = L"TForm1";
inline constexpr wchar_t kImageClassName[] = L"NecDiagramImage";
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

class TForm1 final : public nec::ui::FormView {
  public:
    // Creates the window and its controls (hidden), then runs FormCreate.
    explicit TForm1(nec::ui::FormDeps deps = {});
    // Closing: a running capture ends without a log line, then the window goes.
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

    void FormShow();
    void Button1Click();  // Start
    void Button2Click();  // Stop
    void Button3Click();  // Refresh
    void FormCreate();
    void PINClick();

    // Shows the window; FormShow runs as it becomes visible.
    void Show(int command = SW_SHOWNORMAL);

    // What the form logic sees of the controls.
    [[nodiscard]] std::string PortText() const override;
    void SetPorts(const std::vector<std::string>& names) override;
    void SetStartEnabled(bool enabled) override;
    [[nodiscard]] bool InvertChecked() const override;
    void AppendLog(std::string_view lines) override;
    void ShowDrawing(const nec::Drawing& drawing) override;

    [[nodiscard]] nec::ui::FormLogic& Logic() { return *logic_; }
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

    HFONT font_ = nullptr;
    HBRUSH portsBrush_ = nullptr;
    nec::ui::win32::GdiPicture picture_;
    nec::ui::win32::PostMessageWaker waker_;
    std::unique_ptr<nec::ui::FormLogic> logic_;
    HWND focusBeforeDeactivate_ = nullptr;
    bool destroying_ = false;
};

// The one window. Set before the window is constructed, so it is valid while FormCreate runs.
extern TForm1* Form1;

// Stores the new window in Form1, then constructs it (FormCreate runs inside).
TForm1* CreateForm1(nec::ui::FormDeps deps = {});
// Destroys Form1 (a running capture is stopped without a log line) and clears it.
void DestroyForm1();

namespace nec::ui::win32 {

// One message of the program's loop: the dialog keys of Form1 first (Tab and Shift+Tab move
// between the controls, Enter and Space press a focused button), then translated and
// dispatched.
void DispatchFormMessage(MSG& msg);
// The program's loop: until the window is closed. Returns the exit status.
int RunMessageLoop();

}  // namespace nec::ui::win32
