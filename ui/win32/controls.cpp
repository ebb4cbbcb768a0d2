#include "ui/win32/controls.h"

#include <array>
#include <string>

#include "decoder/drawing.h"
#include "ui/export_codes.h"
#include "ui/win32/gdi_picture.h"
#include "ui/win32/wide_text.h"

namespace nec::ui::win32 {
namespace {

// The original window procedures of the two subclassed controls (one per class, so one value).
WNDPROC g_editProc = nullptr;
WNDPROC g_buttonProc = nullptr;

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
    if (message == WM_CONTEXTMENU) {
        // The form shows the log's menu, with the export in it.
        return SendMessageW(GetParent(hwnd), message, reinterpret_cast<WPARAM>(hwnd), lParam);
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
void ShowPicture(HDC dc, const GdiPicture* picture) {
    if (picture != nullptr) {
        BitBlt(dc, 0, 0, kDiagramWidth, kDiagramHeight, picture->Dc(), 0, 0, SRCCOPY);
    }
}

LRESULT CALLBACK ImageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = FromInteger<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    const auto* picture = FromInteger<const GdiPicture*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the picture covers the whole window
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            ShowPicture(BeginPaint(hwnd, &paint), picture);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_PRINTCLIENT:
            ShowPicture(FromInteger<HDC>(static_cast<LONG_PTR>(wParam)), picture);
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

// The edit commands of the log's menu: what each sends to the memo.
struct EditCommand {
    int id;
    const wchar_t* text;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
constexpr std::array<EditCommand, 6> kEditCommands{{
    {kUndoCommand, L"Отменить", WM_UNDO, 0, 0},
    {kCutCommand, L"Вырезать", WM_CUT, 0, 0},
    {kCopyCommand, L"Копировать", WM_COPY, 0, 0},
    {kPasteCommand, L"Вставить", WM_PASTE, 0, 0},
    {kDeleteCommand, L"Удалить", WM_CLEAR, 0, 0},
    {kSelectAllCommand, L"Выделить всё", EM_SETSEL, 0, -1},
}};

bool CommandAvailable(HWND memo, int id) {
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(memo, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    switch (id) {
        case kUndoCommand:
            return SendMessageW(memo, EM_CANUNDO, 0, 0) != FALSE;
        case kPasteCommand:
            return IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
        case kSelectAllCommand:
            return GetWindowTextLengthW(memo) > 0;
        default:
            return start != end;  // cut, copy, delete: a selection
    }
}

}  // namespace

HMENU CreateMemoMenu(HWND memo) {
    HMENU menu = CreatePopupMenu();
    for (const EditCommand& c : kEditCommands) {
        if (c.id == kSelectAllCommand) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        }
        const UINT state = CommandAvailable(memo, c.id) ? MF_ENABLED : MF_GRAYED;
        AppendMenuW(menu, MF_STRING | state, static_cast<UINT_PTR>(c.id), c.text);
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const std::wstring item = Widen(kExportCodesItem);
    AppendMenuW(menu, MF_STRING, kExportCodesCommand, item.c_str());
    return menu;
}

bool RunMemoCommand(HWND memo, int id) {
    for (const EditCommand& c : kEditCommands) {
        if (c.id == id) {
            SendMessageW(memo, c.message, c.wParam, c.lParam);
            return true;
        }
    }
    return false;
}

HINSTANCE Instance() {
    return GetModuleHandleW(nullptr);
}

void RegisterClasses(WNDPROC formProc) {
    WNDCLASSEXW probe{};
    probe.cbSize = sizeof(probe);
    if (GetClassInfoExW(Instance(), kFormClassName, &probe) != FALSE) {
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
    form.lpszClassName = kFormClassName;
    RegisterClassExW(&form);

    WNDCLASSEXW image{};
    image.cbSize = sizeof(image);
    image.lpfnWndProc = ImageProc;
    image.hInstance = Instance();
    image.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    image.lpszClassName = kImageClassName;
    RegisterClassExW(&image);
}

void SubclassMemo(HWND memo) {
    g_editProc = FromInteger<WNDPROC>(
        SetWindowLongPtrW(memo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MemoProc)));
}

void SubclassGroupBox(HWND groupBox) {
    g_buttonProc = FromInteger<WNDPROC>(
        SetWindowLongPtrW(groupBox, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupBoxProc)));
}

std::wstring WindowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace nec::ui::win32
