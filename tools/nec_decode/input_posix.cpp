#include "tools/nec_decode/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "serial/posix_device.h"

namespace nec::tool {

InputFile InputFile::StandardInput() {
    return {STDIN_FILENO, false};
}

InputFile InputFile::Borrow(std::FILE* stream) {
    return {fileno(stream), false};
}

InputFile InputFile::Open(const std::string& path, int& error) {
    serial::posix::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    error = fd.valid() ? 0 : errno;
    return {fd.release(), true};
}

InputFile::~InputFile() {
    if (owned_) {
        const serial::posix::Descriptor closed(fd_);
    }
}

ByteSource::Result InputFile::Read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0) {
            return {static_cast<std::size_t>(got), 0};
        }
        if (errno != EINTR) {
            return {0, errno};
        }
    }
}

}  // namespace nec::tool
