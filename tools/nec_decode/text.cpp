#include "tools/nec_decode/text.h"

#include <algorithm>

namespace nec::tool {
namespace {

std::size_t PrintableCharLength(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80U) {
        return b0 >= 0x20U && b0 != 0x7FU ? 1 : 0;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t minimum = 0;
    if (b0 >= 0xC2U && b0 <= 0xDFU) {
        length = 2;
        code = b0 & 0x1FU;
        minimum = 0xA0;  // below: C1 controls
    } else if (b0 >= 0xE0U && b0 <= 0xEFU) {
        length = 3;
        code = b0 & 0x0FU;
        minimum = 0x800;
    } else if (b0 >= 0xF0U && b0 <= 0xF4U) {
        length = 4;
        code = b0 & 0x07U;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0U) != 0x80U) {
            return 0;
        }
        code = (code << 6U) | (b & 0x3FU);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (code < minimum || surrogate || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

}  // namespace

void AppendHex(std::string& out, std::uint8_t byte) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    out += kDigits[byte >> 4U];
    out += kDigits[byte & 0x0FU];
}

std::string Hex4(std::uint16_t word) {
    std::string text;
    AppendHex(text, static_cast<std::uint8_t>(word >> 8U));
    AppendHex(text, static_cast<std::uint8_t>(word & 0xFFU));
    return text;
}

std::string QuoteLine(std::string_view line, std::size_t maxBytes) {
    while (!line.empty() && IsBlank(line.back())) {
        line.remove_suffix(1);
    }
    std::string text = "\"";
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t length = PrintableCharLength(line.substr(i));
        if (i + std::max<std::size_t>(length, 1) > maxBytes) {
            text += "...";
            break;
        }
        if (length == 0) {
            text += "\\x";
            AppendHex(text, static_cast<std::uint8_t>(line[i]));
            ++i;
        } else {
            text.append(line.substr(i, length));
            i += length;
        }
    }
    text += '"';
    return text;
}

std::string WithQuote(std::string_view what, std::string_view line) {
    std::string text(what);
    text += ": ";
    text += QuoteLine(line);
    return text;
}

}  // namespace nec::tool
