// A recording's file or standard input, read with the system's own call: a read returns what
// has arrived instead of waiting for a block to fill, so a pipe is decoded as it comes.
#pragma once

#include <cstdio>
#include <string>

#include "tools/nec_decode/recording.h"

namespace nec::tool {

class InputFile final : public ByteSource {
  public:
    // Standard input, switched to binary on Windows so CR bytes arrive as written.
    static InputFile StandardInput();
    // The descriptor under a stdio stream, not closed here.
    static InputFile Borrow(std::FILE* stream);
    // Opens `path` for reading; on failure the result is not Ok() and `error` holds errno.
    static InputFile Open(const std::string& path, int& error);

    InputFile(InputFile&& other) noexcept : fd_(other.fd_), owned_(other.owned_) { other.fd_ = -1; }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile& operator=(InputFile&&) = delete;
    ~InputFile();

    [[nodiscard]] bool Ok() const { return fd_ >= 0; }
    Result Read(char* buffer, std::size_t size) override;

  private:
    InputFile(int fd, bool owned) : fd_(fd), owned_(owned) {}

    int fd_;
    bool owned_;
};

}  // namespace nec::tool
