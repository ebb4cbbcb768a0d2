#include "ui/win32/Unit1.h"

#include <new>
#include <utility>

#include "ui/win32/wide_text.h"

TForm1* Form1 = nullptr;

namespace {

// The window's colours, from the toolkit's standard palette.
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kAqua = RGB(0, 255, 255);
constexpr COLORREF kLime = RGB(0, 255, 0);
constexpr COLORREF kSkyBlue = RGB(166, 202, 240);
constexpr COLORREF kIndigo = RGB(17, 11, 74);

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

// The original window procedures of the two subclassed controls (one per class, so one value).
WNDPROC g_editProc = nullptr;
WNDPROC g_buttonProc = nullptr;

// Message parameters and window data carry handles and pointers as integers; this is where
// they become what they are again.
template <class T>
T FromInteger(LONG_PTR value) {
    return reinterpret_cast<T>(value);  // NOLINT(performance-no-int-to-ptr)
}

HMENU ControlIdParam(int id) {
    return FromInteger<HMENU>(id);
}

HINSTANCE Instance() {
    return GetModuleHandleW(nullptr);
}

RECT Place(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

// Memo1 hands Tab to the next control, as a memo that does not want tabs does, and a focus
// that arrives by Tab leaves the log unselected; Enter still goes into the text.
LRESULT CALLBACK MemoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETDLGCODE) {
        LRESULT code = CallWindowProcW(g_editProc, hwnd, message, wParam, lParam);
        code &= ~static_cast<LRESULT>(DLGC_WANTTAB | DLGC_HASSETSEL);
        const auto* msg = FromInteger<const MSG*>(lParam);
        if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) {
            code &= ~static_cast<LRESULT>(DLGC_WANTMESSAGE);
        }
        return code;
    }
    return CallWindowProcW(g_editProc, hwnd, message, wParam, lParam);
}

// A group box paints only its frame and caption; its inside is the form's black, painted here
// because the form clips its children out of its own background.
LRESULT CALLBACK GroupBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) {
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRect(FromInteger<HDC>(static_cast<LONG_PTR>(wParam)), &client,
                 static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        return 1;
    }
    return CallWindowProcW(g_buttonProc, hwnd, message, wParam, lParam);
}

// Image S: shows the picture at its own size from its top-left corner, unscaled.
LRESULT CALLBACK ImageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = FromInteger<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    const auto* picture =
        FromInteger<const nec::ui::win32::GdiPicture*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the picture covers the whole window
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            HDC dc = BeginPaint(hwnd, &paint);
            if (picture != nullptr) {
                BitBlt(dc, 0, 0, nec::kDiagramWidth, nec::kDiagramHeight, picture->Dc(), 0, 0,
                       SRCCOPY);
            }
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_PRINTCLIENT:
            if (picture != nullptr) {
                BitBlt(FromInteger<HDC>(static_cast<LONG_PTR>(wParam)), 0, 0, nec::kDiagramWidth,
                       nec::kDiagramHeight, picture->Dc(), 0, 0, SRCCOPY);
            }
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

HICON ProgramIcon(int size) {
    // Icon 1 of the program's resources; programs without it (the tests) get the system's.
    auto* icon = static_cast<HICON>(
        LoadImageW(Instance(), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    return icon != nullptr ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

void RegisterClasses(WNDPROC formProc) {
    WNDCLASSEXW probe{};
    probe.cbSize = sizeof(probe);
    if (GetClassInfoExW(Instance(), nec::ui::win32::kFormClassName, &probe) != FALSE) {
        return;
    }
    WNDCLASSEXW form{};
    form.cbSize = sizeof(form);
    form.lpfnWndProc = formProc;
    form.hInstance = Instance();
    form.hIcon = ProgramIcon(GetSystemMetrics(SM_CXICON));
    form.hIconSm = ProgramIcon(GetSystemMetrics(SM_CXSMICON));
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    form.lpszClassName = nec::ui::win32::kFormClassName;
    RegisterClassExW(&form);

    WNDCLASSEXW image{};
    image.cbSize = sizeof(image);
    image.lpfnWndProc = ImageProc;
    image.hInstance = Instance();
    image.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    image.lpszClassName = nec::ui::win32::kImageClassName;
    RegisterClassExW(&image);
}

std::wstring WindowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

TForm1::TForm1(nec::ui::FormDeps deps) {
    RegisterClasses(WindowProc);
    // "MS Sans Serif" 8 pt bold: 11 pixels high at 96 dpi.
    font_ = CreateFontW(-11, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    portsBrush_ = CreateSolidBrush(kIndigo);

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
    logic_ = std::make_unique<nec::ui::FormLogic>(*this, waker_, std::move(deps));
    FormCreate();
}

TForm1::~TForm1() {
    // The capture thread is joined before anything it hands output to goes away.
    logic_.reset();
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
    g_editProc = FromInteger<WNDPROC>(
        SetWindowLongPtrW(Memo1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MemoProc)));

    // A group box takes no focus itself; Tab passes through it to what it holds.
    GroupBox1 = CreateChild(
        Handle, WS_EX_CONTROLPARENT, L"BUTTON", L"График", BS_GROUPBOX | WS_CLIPCHILDREN,
        Place(0, kClientHeight - kGroupBoxHeight, kClientWidth, kGroupBoxHeight), kGroupBox1Id);
    g_buttonProc = FromInteger<WNDPROC>(
        SetWindowLongPtrW(GroupBox1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupBoxProc)));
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
            if (logic_) {
                logic_->ApplyCaptureOutput();
            }
            return 0;
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
            return ControlColors(FromInteger<HDC>(static_cast<LONG_PTR>(wParam)),
                                 FromInteger<HWND>(lParam));
        case WM_SHOWWINDOW:
            // Shown by ShowWindow (not uncovered along with an owner): the form's show event.
            if (wParam != FALSE && lParam == 0 && logic_) {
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
        default:
            break;
    }
}

LRESULT TForm1::ControlColors(HDC dc, HWND control) {
    COLORREF text = kAqua;
    COLORREF background = kBlack;
    auto* brush = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // The box, its edit field and its list all belong to PORTS.
    COMBOBOXINFO combo{};
    combo.cbSize = sizeof(combo);
    const bool ports = control == PORTS || GetParent(control) == PORTS ||
                       (GetComboBoxInfo(PORTS, &combo) != FALSE && control == combo.hwndList);
    if (control == Label1 || control == Label2 || control == GroupBox1) {
        text = kLime;
    } else if (control == Memo1) {
        text = kSkyBlue;
    } else if (ports) {
        text = kLime;
        background = kIndigo;
        brush = portsBrush_;
    }
    SetTextColor(dc, text);
    SetBkColor(dc, background);
    return reinterpret_cast<LRESULT>(brush);
}

void TForm1::Show(int command) {
    ShowWindow(Handle, command);
    UpdateWindow(Handle);
}

void TForm1::FormShow() {
    logic_->FormShow();
}

void TForm1::Button1Click() {
    logic_->Start();
}

void TForm1::Button2Click() {
    logic_->Stop();
}

void TForm1::Button3Click() {
    logic_->Refresh();
}

void TForm1::FormCreate() {
    logic_->FormCreate();
}

void TForm1::PINClick() {
    logic_->InvertClicked();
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

TForm1* CreateForm1(nec::ui::FormDeps deps) {
    // Form1 must name the window while its constructor runs FormCreate.
    void* storage = ::operator new(sizeof(TForm1));
    Form1 = static_cast<TForm1*>(storage);
    try {
        return new (storage) TForm1(std::move(deps));
    } catch (...) {
        Form1 = nullptr;
        ::operator delete(storage);
        throw;
    }
}

void DestroyForm1() {
    delete Form1;  // the destructor clears Form1
    Form1 = nullptr;
}

namespace nec::ui::win32 {

void DispatchFormMessage(MSG& msg) {
    if (Form1 != nullptr && Form1->Handle != nullptr && IsDialogMessageW(Form1->Handle, &msg)) {
        return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

int RunMessageLoop() {
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchFormMessage(msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace nec::ui::win32
