#include "ui/win32/Unit1.h"

#include <new>
#include <string>
#include <utility>

#include "ui/form_colors.h"
#include "ui/win32/wide_text.h"

TForm1* Form1 = nullptr;

namespace {

using nec::ui::win32::FromInteger;
using nec::ui::win32::Instance;
using nec::ui::win32::Place;
using nec::ui::win32::ToColorRef;
using nec::ui::win32::WindowText;

// Laid out for a client area of 989 x 511 at 96 dpi; the group box keeps to the bottom edge.
constexpr int kClientWidth = 989;
constexpr int kClientHeight = 511;
constexpr int kFormLeft = 19;
constexpr int kFormTop = 96;
constexpr int kGroupBoxHeight = 74;
constexpr int kPortsHeight = 21;
constexpr int kPortsItemHeight = 13;
constexpr int kPortsDropDownItems = 8;
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

HMENU ControlIdParam(int id) {
    return FromInteger<HMENU>(id);
}

}  // namespace

TForm1::TForm1(nec::ui::FormDeps deps) {
    nec::ui::win32::RegisterClasses(WindowProc);
    // "MS Sans Serif" 8 pt bold: 11 pixels high at 96 dpi.
    font_ = CreateFontW(-11, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    portsBrush_ = CreateSolidBrush(ToColorRef(nec::ui::kPortsBackground));

    RECT frame = Place(0, 0, kClientWidth, kClientHeight);
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
    // The window procedure finds this object in WM_NCCREATE, which also sets Handle.
    CreateWindowExW(0, nec::ui::win32::kFormClassName, nec::ui::win32::kFormCaption, kFormStyle,
                    kFormLeft, kFormTop, frame.right - frame.left, frame.bottom - frame.top,
                    nullptr, nullptr, Instance(), this);
    if (Handle == nullptr) {
        DeleteObject(font_);
        DeleteObject(portsBrush_);
        throw std::bad_alloc();
    }
    CreateControls();
    waker_.Attach(Handle, nec::ui::win32::kCaptureOutputMessage);
    CreateLogic(waker_, std::move(deps));
    FormCreate();
}

TForm1::~TForm1() {
    // The capture thread is joined before anything it hands output to goes away.
    EndLogic();
    destroying_ = true;
    if (Handle != nullptr && IsWindow(Handle) != FALSE) {
        DestroyWindow(Handle);
    }
    DeleteObject(font_);
    DeleteObject(portsBrush_);
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

HWND TForm1::CreateChild(HWND parent, DWORD exStyle, const wchar_t* className, const wchar_t* text,
                         DWORD style, RECT place, int id) {
    HWND child =
        CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, place.left,
                        place.top, place.right - place.left, place.bottom - place.top, parent,
                        ControlIdParam(id), Instance(), nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return child;
}

void TForm1::CreateControls() {
    using namespace nec::ui::win32;
    // Created in tab order, which is also the order Tab visits them in; the labels take no
    // focus and come last.
    Memo1 = CreateChild(Handle, WS_EX_CLIENTEDGE, L"EDIT", L"",
                        WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                        Place(24, 32, 401, 385), kMemo1Id);
    SendMessageW(Memo1, EM_SETLIMITTEXT, 0, 0);  // no limit on the log's length
    SubclassMemo(Memo1);

    // A group box takes no focus itself; Tab passes through it to what it holds.
    GroupBox1 = CreateChild(
        Handle, WS_EX_CONTROLPARENT, L"BUTTON", L"График", BS_GROUPBOX | WS_CLIPCHILDREN,
        Place(0, kClientHeight - kGroupBoxHeight, kClientWidth, kGroupBoxHeight), kGroupBox1Id);
    SubclassGroupBox(GroupBox1);
    S = CreateWindowExW(0, kImageClassName, L"", WS_CHILD | WS_VISIBLE, 8, 17, nec::kDiagramWidth,
                        nec::kDiagramHeight, GroupBox1, ControlIdParam(kSId), Instance(),
                        &picture_);

    Button1 = CreateChild(Handle, 0, L"BUTTON", L"Старт", WS_TABSTOP | BS_PUSHBUTTON,
                          Place(448, 72, 121, 25), kButton1Id);
    Button2 = CreateChild(Handle, 0, L"BUTTON", L"Стоп", WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED,
                          Place(448, 104, 121, 25), kButton2Id);

    // The height given to a combo box includes its dropped-down list.
    PORTS = CreateChild(
        Handle, 0, L"COMBOBOX", L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
        Place(448, 32, 121, kPortsHeight + kPortsDropDownItems * kPortsItemHeight + 2), kPortsId);
    SendMessageW(PORTS, CB_SETITEMHEIGHT, 0, kPortsItemHeight);
    // The closed box follows from the font; bring it to the laid-out height.
    RECT closed{};
    GetWindowRect(PORTS, &closed);
    const LRESULT field = SendMessageW(PORTS, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    if (field > 0 && closed.bottom - closed.top != kPortsHeight) {
        SendMessageW(PORTS, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                     field + kPortsHeight - (closed.bottom - closed.top));
    }

    Button3 = CreateChild(Handle, 0, L"BUTTON", L"Обновить", WS_TABSTOP | BS_PUSHBUTTON,
                          Place(584, 32, 81, 25), kButton3Id);
    PIN = CreateChild(Handle, 0, L"BUTTON", L"Инвертировать сигнал", WS_TABSTOP | BS_AUTOCHECKBOX,
                      Place(688, 32, 177, 17), kPinId);

    Label1 = CreateChild(Handle, 0, L"STATIC", L"ЖУРНАЛ:", SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                         Place(32, 16, 60, 13), kLabel1Id);
    Label2 = CreateChild(Handle, 0, L"STATIC", L"Свободные порты:", SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                         Place(448, 16, 111, 13), kLabel2Id);
    FitLabel(Label1);
    FitLabel(Label2);
}

// A label sized as laid out, but never narrower than its text, as a label that sizes itself
// to its caption is: where "MS Sans Serif" is missing a substitute may be wider.
void TForm1::FitLabel(HWND label) const {
    const std::wstring text = WindowText(label);
    HDC dc = GetDC(label);
    HGDIOBJ previous = SelectObject(dc, font_);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(label, dc);
    RECT place{};
    GetWindowRect(label, &place);
    MapWindowPoints(nullptr, Handle, reinterpret_cast<POINT*>(&place), 2);
    if (extent.cx > place.right - place.left) {
        SetWindowPos(label, nullptr, 0, 0, extent.cx, place.bottom - place.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT CALLBACK TForm1::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* form =
            static_cast<TForm1*>(FromInteger<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->Handle = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = FromInteger<TForm1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (form == nullptr) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return form->HandleMessage(message, wParam, lParam);
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case nec::ui::win32::kCaptureOutputMessage:
            if (HasLogic()) {
                Logic().ApplyCaptureOutput();
            }
            return 0;
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_CONTEXTMENU:
            if (FromInteger<HWND>(static_cast<LONG_PTR>(wParam)) == Memo1) {
                ShowMemo1Menu(lParam);
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
            return ControlColors(FromInteger<HDC>(static_cast<LONG_PTR>(wParam)),
                                 FromInteger<HWND>(lParam));
        case WM_SHOWWINDOW:
            // Shown by ShowWindow (not uncovered along with an owner): the form's show event.
            if (wParam != FALSE && lParam == 0 && HasLogic()) {
                FormShow();
            }
            break;
        case WM_SIZE:
            if (GroupBox1 != nullptr) {
                MoveWindow(GroupBox1, 0, HIWORD(lParam) - kGroupBoxHeight, LOWORD(lParam),
                           kGroupBoxHeight, TRUE);
            }
            return 0;
        case WM_ACTIVATE:
            // A plain window does not keep its focused control as a dialog does.
            if (LOWORD(wParam) == WA_INACTIVE) {
                focusBeforeDeactivate_ = GetFocus();
            } else {
                RestoreFocus();
            }
            return 0;
        case WM_SETFOCUS:
            RestoreFocus();
            return 0;
        case WM_DESTROY:
            waker_.Attach(nullptr, nec::ui::win32::kCaptureOutputMessage);
            if (!destroying_) {
                PostQuitMessage(0);
            }
            return 0;
        default:
            break;
    }
    return DefWindowProcW(Handle, message, wParam, lParam);
}

// The control that had the focus when the window was left, else the first in tab order.
void TForm1::RestoreFocus() {
    const bool kept = focusBeforeDeactivate_ != nullptr &&
                      IsChild(Handle, focusBeforeDeactivate_) != FALSE &&
                      IsWindowEnabled(focusBeforeDeactivate_) != FALSE;
    SetFocus(kept ? focusBeforeDeactivate_ : Memo1);
}

// Memo1's menu at the mouse, or at the log's top-left corner when opened from the keyboard.
void TForm1::ShowMemo1Menu(LPARAM where) {
    POINT at{static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
    if (at.x == -1 && at.y == -1) {
        RECT memo{};
        GetWindowRect(Memo1, &memo);
        at = {memo.left + 4, memo.top + 4};
    }
    HMENU menu = nec::ui::win32::CreateMemoMenu(Memo1);
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, Handle,
                   nullptr);
    DestroyMenu(menu);
}

// Button clicks and the log menu's choices (a menu's notification is 0, as BN_CLICKED is).
void TForm1::Command(int id, int notification) {
    if (notification != BN_CLICKED) {
        return;
    }
    switch (id) {
        case nec::ui::win32::kButton1Id:
            Button1Click();
            break;
        case nec::ui::win32::kButton2Id:
            Button2Click();
            break;
        case nec::ui::win32::kButton3Id:
            Button3Click();
            break;
        case nec::ui::win32::kPinId:
            PINClick();
            break;
        case nec::ui::win32::kExportCodesCommand:
            ExportCodesClick();
            break;
        default:
            nec::ui::win32::RunMemoCommand(Memo1, id);
            break;
    }
}

LRESULT TForm1::ControlColors(HDC dc, HWND control) {
    nec::Color text = nec::ui::kFormText;
    nec::Color background = nec::ui::kFormBackground;
    auto* brush = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // The box, its edit field and its list all belong to PORTS.
    COMBOBOXINFO combo{};
    combo.cbSize = sizeof(combo);
    const bool ports = control == PORTS || GetParent(control) == PORTS ||
                       (GetComboBoxInfo(PORTS, &combo) != FALSE && control == combo.hwndList);
    if (control == Label1 || control == Label2 || control == GroupBox1) {
        text = nec::ui::kLabelText;
    } else if (control == Memo1) {
        text = nec::ui::kMemoText;
    } else if (ports) {
        text = nec::ui::kPortsText;
        background = nec::ui::kPortsBackground;
        brush = portsBrush_;
    }
    SetTextColor(dc, ToColorRef(text));
    SetBkColor(dc, ToColorRef(background));
    return reinterpret_cast<LRESULT>(brush);
}

void TForm1::Show(int command) {
    ShowWindow(Handle, command);
    UpdateWindow(Handle);
}

std::string TForm1::PortText() const {
    return nec::ui::win32::Narrow(WindowText(PORTS));
}

void TForm1::SetPorts(const std::vector<std::string>& names) {
    SendMessageW(PORTS, CB_RESETCONTENT, 0, 0);
    for (const std::string& name : names) {
        const std::wstring item = nec::ui::win32::Widen(name);
        SendMessageW(PORTS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    if (names.empty()) {
        SetWindowTextW(PORTS, L"");
    } else {
        SendMessageW(PORTS, CB_SETCURSEL, 0, 0);
    }
}

void TForm1::SetStartEnabled(bool enabled) {
    // A disabled window cannot keep the focus: hand it to the button that stays usable.
    HWND focus = GetFocus();
    if (focus == Button1 && !enabled) {
        SetFocus(Button2);
    } else if (focus == Button2 && enabled) {
        SetFocus(Button1);
    }
    EnableWindow(Button1, enabled ? TRUE : FALSE);
    EnableWindow(Button2, enabled ? FALSE : TRUE);
}

bool TForm1::InvertChecked() const {
    return SendMessageW(PIN, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TForm1::AppendLog(std::string_view lines) {
    // Every line ends with a line break, as a memo's added lines do; a line the operator left
    // unfinished at the end is ended first.
    std::wstring text = nec::ui::win32::LogText(lines);
    text += L"\r\n";
    const int end = GetWindowTextLengthW(Memo1);
    if (end > 0 && SendMessageW(Memo1, EM_LINELENGTH, static_cast<WPARAM>(end), 0) > 0) {
        text.insert(0, L"\r\n");
    }
    // One replacement for the whole batch, and not undoable: the edit keeps no copy of what it
    // replaced. It scrolls to the new end itself and repaints only what changed.
    SendMessageW(Memo1, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(Memo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TForm1::ShowDrawing(const nec::Drawing& drawing) {
    drawing.ReplayOn(picture_);
    InvalidateRect(S, nullptr, FALSE);
}

std::optional<nec::ui::ExportTarget> TForm1::AskExportTarget() {
    return exportDialog(Handle);
}

TForm1* CreateForm1(nec::ui::FormDeps deps) {
    return nec::ui::CreateForm(Form1, std::move(deps));
}

void DestroyForm1() {
    nec::ui::DestroyForm(Form1);
}
