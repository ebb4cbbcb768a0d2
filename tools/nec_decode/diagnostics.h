// How nec-decode ends and complains: its exit statuses, named once (as --help lists them),
// and the one printer of its messages.
#pragma once

#include <cstdio>
#include <string_view>

namespace nec::tool {

// Exit statuses.
inline constexpr int kExitSuccess = 0;
// The port given with --port cannot be opened, or its signal was lost.
inline constexpr int kExitPortFailed = 1;
// Bad arguments, bad input, or a file or folder that cannot be read or written.
inline constexpr int kExitDataError = 2;

// "nec-decode: MESSAGE" and a line end, on `err` or standard error.
void PrintError(std::FILE* err, std::string_view message);
void PrintError(std::string_view message);

}  // namespace nec::tool
