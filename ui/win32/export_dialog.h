// The save dialog of «Экспорт кодов…» on Windows (comdlg32).
#pragma once

#include <windows.h>

#include <optional>

#include "ui/export_codes.h"

namespace nec::ui::win32 {

// Modal over `owner`: the three file types, the chosen one deciding the format. Nothing when
// cancelled.
std::optional<ExportTarget> ShowExportDialog(HWND owner);

}  // namespace nec::ui::win32
