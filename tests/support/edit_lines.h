// The lines of a Windows edit control's text, for the window tests that read its log back in
// this process and those that read it from the running program.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nec::test {

// Lines end with "\r\n"; the line break that ends the last one is no line.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace nec::test
