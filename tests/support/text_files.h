// Reading back what the code under test wrote: whole files and temporary streams as text, and
// text as lines. Portable and free of GoogleTest, like the rest of tests/support.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nec::test {

// A temporary file standing in for the standard output or error of the code under test;
// closed at the end. `file` is null if none could be made.
struct TempStream {
    TempStream();
    ~TempStream();
    TempStream(const TempStream&) = delete;
    TempStream& operator=(const TempStream&) = delete;

    // Everything written to it so far (ReadAll).
    [[nodiscard]] std::string Text() const;

    std::FILE* file;
};

// Everything written to `file` so far: flushes it and reads it from the start (a std::tmpfile
// the code under test wrote to).
std::string ReadAll(std::FILE* file);

// The file's bytes as they are; empty if it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Writes the bytes as they are; throws std::runtime_error if that fails, so a test's setup
// never goes on without its input.
void WriteFile(const std::filesystem::path& path, std::string_view text);

// The lines of `text` without their '\n'; a '\r' stays, so a stray one is seen. A last line
// without '\n' counts; an empty text has no lines.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace nec::test
