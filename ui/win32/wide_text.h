// UTF-8 (the form logic's text) to UTF-16 (the W functions of user32) and back.
#pragma once

#include <string>
#include <string_view>

namespace nec::ui::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// Log lines joined by '\n', as an edit control wants them: joined by "\r\n".
std::wstring LogText(std::string_view lines);

}  // namespace nec::ui::win32
