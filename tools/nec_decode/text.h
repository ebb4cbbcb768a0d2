// Text for messages and listings: bytes in hexadecimal and input lines quoted safely. The one
// place nec-decode writes either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nec::tool {

// The blanks a recording's lines may hold besides their words.
[[nodiscard]] constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Two upper-case hexadecimal digits.
void AppendHex(std::string& out, std::uint8_t byte);
// Four upper-case hexadecimal digits, as Pronto words are written.
[[nodiscard]] std::string Hex4(std::uint16_t word);

// The line, quoted for a message: control bytes, bytes that are not UTF-8 and C1 controls
// escaped as \xHH, a trailing CR or blank dropped, cut after at most `maxBytes` bytes of the
// line on a character boundary ("..." then marks the cut).
[[nodiscard]] std::string QuoteLine(std::string_view line, std::size_t maxBytes = 60);
// "what: " and the line quoted.
[[nodiscard]] std::string WithQuote(std::string_view what, std::string_view line);

}  // namespace nec::tool
