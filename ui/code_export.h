// Writing an exported file so that it is there whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace nec::ui {

// Writes `contents` to `path`. A regular file, or a path that does not exist yet, is written to
// a temporary file beside it which then replaces it, so a failure (a full disk, an unwritable
// folder) leaves the old file as it was and no half-written one. A path that exists and is not a
// regular file (`/dev/stdout`, a pipe, a device) is written to as it is and never replaced.
// Returns "" on success, otherwise a message naming the path and the system's reason.
[[nodiscard]] std::string WriteWholeFile(const std::string& path, std::string_view contents);

}  // namespace nec::ui
