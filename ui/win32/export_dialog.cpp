#include "ui/win32/export_dialog.h"

#include <commdlg.h>

#include <cwchar>
#include <string>

#include "ui/win32/wide_text.h"

namespace nec::ui::win32 {

std::optional<ExportTarget> ShowExportDialog(HWND owner) {
    // Pairs of label and pattern, each ended by a NUL, the list by one more.
    std::wstring filter;
    for (const ExportFileType& type : kExportFileTypes) {
        filter += Widen(FileTypeLabel(type));
        filter += L'\0';
        filter += Widen(FileTypePattern(type));
        filter += L'\0';
    }
    filter += L'\0';
    std::wstring file(32768, L'\0');  // room for a long path
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = L"Экспорт кодов";
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (GetSaveFileNameW(&dialog) == FALSE) {
        return std::nullopt;  // cancelled, or the dialog could not be shown
    }
    file.resize(std::wcslen(file.c_str()));
    const std::size_t index =
        dialog.nFilterIndex >= 1 && dialog.nFilterIndex <= kExportFileTypes.size()
            ? dialog.nFilterIndex - 1
            : 0;
    return ExportTarget{Narrow(file), kExportFileTypes[index].format};
}

}  // namespace nec::ui::win32
