#include "serial/posix_device.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace nec::serial::posix {

void Descriptor::reset(int fd) {
    if (fd_ >= 0) {
        // Not retried on EINTR: on Linux the descriptor is gone either way.
        ::close(fd_);
    }
    fd_ = fd;
}

std::optional<std::string> DevicePath(const std::string& devRoot, const std::string& name) {
    constexpr std::string_view kSlashOrNul("/\0", 2);
    if (name.empty() || name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    if (name.front() == '/') {
        return name;
    }
    if (name == "." || name == ".." || name.find_first_of(kSlashOrNul) != std::string::npos) {
        return std::nullopt;
    }
    return devRoot + "/" + name;
}

Descriptor OpenDevice(const std::string& path, int accessMode) {
    return Descriptor(::open(path.c_str(), accessMode | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
}

bool IsCharacterDevice(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

bool LockExclusive(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

OpenError OpenErrorOf(int code) {
    switch (code) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
        case EISDIR:
        case ELOOP:
        case ENAMETOOLONG:
        case ENOTTY:  // the node answers none of the requests that identify the device kind
            return OpenError::NotFound;
        case EBUSY:        // the kernel's own exclusive hold (TIOCEXCL), or a driver's
        case EWOULDBLOCK:  // the lock of another copy of this program
            return OpenError::Busy;
        case EACCES:
        case EPERM:
            return OpenError::PermissionDenied;
        default:
            return OpenError::Other;
    }
}

std::string OwningGroup(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    const long hint = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    for (;;) {
        struct group entry {};
        struct group* found = nullptr;
        const int rc = ::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1U << 20U)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->gr_name == nullptr) {
            // usermod and gpasswd take the number too; a guessed name would send the user
            // into the wrong group.
            return std::to_string(st.st_gid);
        }
        return found->gr_name;
    }
}

OpenResult OpenFailure(int code, const std::string& path) {
    OpenResult result;
    result.error = OpenErrorOf(code);
    result.systemCode = code;
    if (result.error == OpenError::PermissionDenied) {
        result.detail = OwningGroup(path);
    }
    return result;
}

std::optional<std::string> ReadSmallFile(int dirFd, const std::string& path) {
    const Descriptor fd(::openat(dirFd, path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return std::nullopt;
    }
    std::string text(4096, '\0');
    const ssize_t got = ::read(fd.get(), text.data(), text.size());
    if (got < 0) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(got));
    return text;
}

}  // namespace nec::serial::posix
