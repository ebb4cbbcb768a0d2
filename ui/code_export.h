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

// Whether WriteWholeFile could write `path`, found out before anything worth keeping depends
// on it, without changing what is there: a temporary file is created beside a regular or new
// one and removed again, a special file is opened for writing and closed. Returns "" or the
// message WriteWholeFile would give. A full disk shows only when the contents are written.
[[nodiscard]] std::string CheckWritable(const std::string& path);

}  // namespace nec::ui
