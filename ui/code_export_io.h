// The system's side of writing an exported file; one back end per platform
// (code_export_posix.cpp, code_export_win.cpp). Each call returns "" on success or the
// system's reason, without the path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nec::ui::export_io {

enum class Kind : std::uint8_t {
    Missing,  // nothing there yet
    Regular,  // a file on a disk: replaced through a temporary file
    Folder,
    Special,  // a terminal, a pipe, a device, standard output: written as it is
};

struct Probe {
    Kind kind = Kind::Missing;
    // Where a regular file really is: a symbolic link is followed, so the link stays and
    // its target is replaced.
    std::string target;
};

[[nodiscard]] std::string Inspect(const std::string& path, Probe& probe);

// Opens an existing special file for writing, without creating or truncating it, writes all
// of `contents` (nothing for a check) and closes it.
[[nodiscard]] std::string WriteInPlace(const std::string& path, std::string_view contents);

// Creates a new file of a name nobody uses, beside `target`, writes `contents`, pushes it to
// the disk and closes it; it takes the permissions of `target` when that exists. `temp` is
// set as soon as the file exists, so a caller can remove it after a failure.
[[nodiscard]] std::string WriteTemporary(const std::string& target, std::string_view contents,
                                         std::string& temp);

// Puts `temp` in the place of `target` at once, replacing a file that is there.
[[nodiscard]] std::string Replace(const std::string& temp, const std::string& target);

void Remove(const std::string& temp);

}  // namespace nec::ui::export_io
