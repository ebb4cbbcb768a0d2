#include "ui/win32/wide_text.h"

#include <windows.h>

#include <algorithm>

namespace nec::ui::win32 {

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    const int chars = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(chars, 0)), L'\0');
    if (chars > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), chars);
    }
    return wide;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), bytes, nullptr, nullptr);
    }
    return narrow;
}

std::wstring LogText(std::string_view lines) {
    const std::wstring wide = Widen(lines);
    std::wstring text;
    text.reserve(wide.size() +
                 static_cast<std::size_t>(std::count(wide.begin(), wide.end(), L'\n')));
    for (const wchar_t c : wide) {
        if (c == L'\n') {
            text += L'\r';
        }
        text += c;
    }
    return text;
}

}  // namespace nec::ui::win32
