// The Win32 window's control classes: the form's and image S's window classes, and the two
// standard controls it subclasses (Memo1, GroupBox1). Window procedures only; the form's own
// is TForm1's.
#pragma once

#include <windows.h>

#include <string>

namespace nec::ui::win32 {

inline constexpr wchar_t kFormClassName[] = L"TForm1";
inline constexpr wchar_t kImageClassName[] = L"NecDiagramImage";

// Message parameters and window data carry handles and pointers as integers; this is where
// they become what they are again.
template <class T>
T FromInteger(LONG_PTR value) {
    return reinterpret_cast<T>(value);  // NOLINT(performance-no-int-to-ptr)
}

HINSTANCE Instance();

inline RECT Place(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

// The form's class with `formProc`, and image S's, whose create parameter is the GdiPicture
// it shows. Once per process.
void RegisterClasses(WNDPROC formProc);

// Memo1 hands Tab to the next control, as a memo that does not want tabs does, and a focus
// that arrives by Tab leaves the log unselected; Enter still goes into the text.
void SubclassMemo(HWND memo);
// GroupBox1's inside is painted black: the form clips its children out of its background.
void SubclassGroupBox(HWND groupBox);

std::wstring WindowText(HWND hwnd);

// Memo1's context menu, which the form shows for it (Memo1 hands WM_CONTEXTMENU to its parent):
// the usual edit commands, then «Экспорт кодов…». Its choices arrive as WM_COMMAND.
enum MemoMenuCommand : int {
    kUndoCommand = 200,  // clear of the control ids
    kCutCommand,
    kCopyCommand,
    kPasteCommand,
    kDeleteCommand,
    kSelectAllCommand,
    kExportCodesCommand,
};
// A new popup menu, enabled as the memo's state allows; the caller destroys it.
HMENU CreateMemoMenu(HWND memo);
// Carries out one of the edit commands on the memo; false for any other id.
bool RunMemoCommand(HWND memo, int id);

}  // namespace nec::ui::win32
