#include "tools/nec_decode/input.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace nec::tool {

InputFile InputFile::StandardInput() {
    const int fd = _fileno(stdin);
    _setmode(fd, _O_BINARY);
    return {fd, false};
}

InputFile InputFile::Borrow(std::FILE* stream) {
    return {_fileno(stream), false};
}

InputFile InputFile::Open(const std::string& path, int& error) {
    const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
    error = fd < 0 ? errno : 0;
    return {fd, true};
}

InputFile::~InputFile() {
    if (owned_ && fd_ >= 0) {
        _close(fd_);
    }
}

ByteSource::Result InputFile::Read(char* buffer, std::size_t size) {
    // ReadFile underneath returns what a pipe holds without waiting for `size` bytes.
    const int got = _read(fd_, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
    if (got < 0) {
        return {0, errno};
    }
    return {static_cast<std::size_t>(got), 0};
}

}  // namespace nec::tool
