// POSIX: open(2) with O_EXCL for the temporary file, fsync before rename(2), which replaces the
// target at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "ui/code_export_io.h"

namespace nec::ui::export_io {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on nested links
constexpr int kMaxTempTries = 100;

std::string Reason(int code) {
    return std::strerror(code);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A link into /proc (/dev/stdout is one to /proc/self/fd/1) names an open descriptor, not a
// place in a folder: replacing what it leads to would cut the descriptor off from the file.
bool IsDescriptorLink(std::string_view target) {
    return target.starts_with("/proc/") || target.starts_with("/dev/fd/");
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int Get() const { return fd_; }
    // Closes now, reporting what close(2) says: on some file systems the write error shows here.
    std::string Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? std::string() : Reason(errno);
    }

  private:
    int fd_;
};

std::string WriteAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Reason(errno);
        }
        contents.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

std::string Inspect(const std::string& path, Probe& probe) {
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                return Reason(errno);
            }
            probe = {Kind::Missing, at};
            return {};
        }
        if (S_ISLNK(st.st_mode)) {
            if (hops == kMaxLinks) {
                return Reason(ELOOP);
            }
            std::array<char, 4096> buffer{};
            const ssize_t n = ::readlink(at.c_str(), buffer.data(), buffer.size() - 1);
            if (n < 0) {
                return Reason(errno);
            }
            std::string next(buffer.data(), static_cast<std::size_t>(n));
            if (IsDescriptorLink(next)) {
                probe = {Kind::Special, path};
                return {};
            }
            at = next.starts_with('/') ? next : FolderOf(at) + "/" + next;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            probe = {Kind::Folder, at};
        } else if (S_ISREG(st.st_mode)) {
            probe = {Kind::Regular, at};
        } else {
            probe = {Kind::Special, path};
        }
        return {};
    }
}

std::string WriteInPlace(const std::string& path, std::string_view contents) {
    // O_APPEND: standard output redirected to a file keeps what the program wrote there before.
    Descriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        return Reason(errno);
    }
    if (std::string why = WriteAll(file.Get(), contents); !why.empty()) {
        return why;
    }
    return file.Close();
}

std::string WriteTemporary(const std::string& target, std::string_view contents,
                           std::string& temp) {
    static std::atomic<unsigned> counter{0};
    const auto slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    int fd = -1;
    std::string name;
    for (int tries = 0; fd < 0; ++tries) {
        name = folder + "." + base + "." + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1)) + ".tmp";
        // 0666 less the umask, as any new file; an existing file's mode is copied below.
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || tries == kMaxTempTries)) {
            return Reason(errno);
        }
    }
    Descriptor file(fd);
    temp = name;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        (void)::fchmod(fd, st.st_mode & 07777);
        // Only root may give the file away; anyone else keeps it as theirs.
        (void)!::fchown(fd, st.st_uid, st.st_gid);
    }
    if (std::string why = WriteAll(fd, contents); !why.empty()) {
        return why;
    }
    // On the disk before it takes the old file's place, so a crash leaves one or the other.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        return Reason(errno);
    }
    return file.Close();
}

std::string Replace(const std::string& temp, const std::string& target) {
    return ::rename(temp.c_str(), target.c_str()) == 0 ? std::string() : Reason(errno);
}

void Remove(const std::string& temp) {
    ::unlink(temp.c_str());
}

}  // namespace nec::ui::export_io
