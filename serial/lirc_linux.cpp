// Linux back end for kernel IR receivers: /dev/lircN read in LIRC_MODE_MODE2, one 32-bit word
// per mark, space, timeout or carrier report, waited for with poll() beside an eventfd that
// InterruptWait writes.
#include "serial/lirc_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/lirc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "serial/lirc_linux_seam.h"

namespace nec::serial {
namespace detail {

LircIoctls SystemLircIoctls() {
    return {
        [](int fd, std::uint32_t* features) { return ::ioctl(fd, LIRC_GET_FEATURES, features); },
        [](int fd, std::uint32_t mode) { return ::ioctl(fd, LIRC_SET_REC_MODE, &mode); },
    };
}

LircIoctls g_lircIoctls = SystemLircIoctls();

}  // namespace detail

namespace {

constexpr std::size_t kWordSize = sizeof(std::uint32_t);

// Closes on every way out of the open.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

constexpr std::string_view kSlashOrNul("/\0", 2);

bool IsPlainDeviceName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(kSlashOrNul) == std::string::npos;
}

bool IsAbsolutePath(const std::string& name) {
    return name.size() > 1 && name.front() == '/' && name.find('\0') == std::string::npos;
}

// Where the name leads, as the serial ports' names do; nothing for a relative path.
std::optional<std::string> DevicePath(const SystemRoots& roots, const std::string& name) {
    if (IsPlainDeviceName(name)) {
        return roots.dev + "/" + name;
    }
    if (IsAbsolutePath(name)) {
        return name;
    }
    return std::nullopt;
}

// "lirc0", "lirc12": the kernel's own names, whatever folder they are in.
bool HasKernelIrName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    constexpr std::string_view kPrefix = "lirc";
    if (base.size() <= kPrefix.size() || base.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    return base.find_first_not_of("0123456789", kPrefix.size()) == std::string_view::npos;
}

// "252:0\n", as sysfs gives a device's number.
std::optional<dev_t> ParseDeviceNumber(std::string_view text) {
    unsigned major = 0;
    unsigned minor = 0;
    const char* end = text.data() + text.size();
    auto [p, error] = std::from_chars(text.data(), end, major);
    if (error != std::errc() || p == end || *p != ':') {
        return std::nullopt;
    }
    auto [q, error2] = std::from_chars(p + 1, end, minor);
    if (error2 != std::errc() || (q != end && *q != '\n')) {
        return std::nullopt;
    }
    return makedev(major, minor);
}

std::optional<dev_t> ReadDeviceNumber(int dirFd, const std::string& entry) {
    const int fd = ::openat(dirFd, (entry + "/dev").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, 64> text{};
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (got <= 0) {
        return std::nullopt;
    }
    return ParseDeviceNumber({text.data(), static_cast<std::size_t>(got)});
}

// Whether one of the kernel's IR devices has this number: what tells a receiver behind a
// link of another name (a udev rule's) from a serial port.
bool IsKernelIrNumber(const SystemRoots& roots, dev_t number) {
    DIR* dir = ::opendir((roots.sys + "/class/lirc").c_str());
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (ReadDeviceNumber(::dirfd(dir), entry->d_name) == number) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The group that owns the device, which the user would have to join; its number when it has
// no name, empty when even that is unknown.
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
            return std::to_string(st.st_gid);
        }
        return found->gr_name;
    }
}

OpenError ErrorKind(int code) {
    switch (code) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
        case EISDIR:
        case ELOOP:
        case ENAMETOOLONG:
        case ENOTTY:  // the node answers no LIRC request: not a kernel IR device
            return OpenError::NotFound;
        case EBUSY:
        case EWOULDBLOCK:
            return OpenError::AccessDenied;
        case EACCES:
        case EPERM:
            return OpenError::PermissionDenied;
        default:
            return OpenError::Other;
    }
}

OpenResult Failure(int code, const std::string& path) {
    OpenResult result;
    result.error = ErrorKind(code);
    result.systemCode = code;
    if (result.error == OpenError::PermissionDenied) {
        result.detail = OwningGroup(path);
    }
    return result;
}

OpenResult Refusal(OpenError error) {
    OpenResult result;
    result.error = error;
    return result;
}

// Owned by the capture thread except InterruptWait, which any thread may call: it only writes
// the eventfd.
class KernelIrPort final : public Port {
  public:
    KernelIrPort(int fd, int wake) : fd_(fd), wake_(wake) {}
    ~KernelIrPort() override {
        ::close(wake_);
        ::close(fd_);  // the flock goes with the descriptor
    }
    KernelIrPort(const KernelIrPort&) = delete;
    KernelIrPort& operator=(const KernelIrPort&) = delete;

    // There are no modem lines: the capture reads periods instead.
    bool SetCtsMask(std::uint32_t /*mask*/) override { return true; }
    WaitResult WaitForCtsChange(std::uint32_t& /*events*/) override { return WaitResult::Failed; }
    bool ReadModemStatus(std::uint32_t& /*status*/) override { return false; }

    void InterruptWait() override {
        const std::uint64_t one = 1;
        // Can only fail when the counter is full, and then the read is interrupted anyway.
        (void)!::write(wake_, &one, sizeof one);
    }

    [[nodiscard]] bool TimesPeriods() const override { return true; }

    PeriodRead ReadPeriod(DevicePeriod& period) override {
        for (;;) {
            while (end_ - begin_ >= kWordSize) {
                std::uint32_t word = 0;
                std::memcpy(&word, buffer_.data() + begin_, kWordSize);
                begin_ += kWordSize;
                switch (LIRC_MODE2(word)) {
                    case LIRC_MODE2_PULSE:
                        period = {true, LIRC_VALUE(word)};
                        return PeriodRead::Period;
                    case LIRC_MODE2_SPACE:
                        period = {false, LIRC_VALUE(word)};
                        return PeriodRead::Period;
                    case LIRC_MODE2_OVERFLOW:
                        return PeriodRead::Overflow;
                    default:
                        // A timeout (the whole gap follows as a space with the next pulse),
                        // a carrier report or a kind this build does not know: no period.
                        break;
                }
            }
            const std::optional<PeriodRead> ended = Fill();
            if (ended) {
                return *ended;
            }
        }
    }

  private:
    // Waits for more words and appends them after the part of a word still held (the device
    // gives whole words, a stand-in for it need not). Nothing when there may be words to take.
    std::optional<PeriodRead> Fill() {
        const std::size_t held = end_ - begin_;
        std::memmove(buffer_.data(), buffer_.data() + begin_, held);
        begin_ = 0;
        end_ = held;

        std::array<pollfd, 2> waits{{{fd_, POLLIN, 0}, {wake_, POLLIN, 0}}};
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            return errno == EINTR ? std::optional(PeriodRead::Interrupted) : PeriodRead::Failed;
        }
        if ((waits[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            (void)!::read(wake_, &count, sizeof count);
            return PeriodRead::Interrupted;
        }
        if ((waits[0].revents & POLLIN) != 0) {
            // The kernel takes only whole words' room.
            const std::size_t room = (buffer_.size() - end_) / kWordSize * kWordSize;
            const ssize_t got = ::read(fd_, buffer_.data() + end_, room);
            if (got > 0) {
                end_ += static_cast<std::size_t>(got);
                return std::nullopt;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                return std::nullopt;
            }
            return PeriodRead::Failed;  // ENODEV once unplugged; 0 from a hung-up stand-in
        }
        // An unplugged receiver reports POLLHUP | POLLERR and nothing to read.
        if ((waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return PeriodRead::Failed;
        }
        return std::nullopt;
    }

    int fd_;
    int wake_;
    // Capture thread only. Bytes [begin_, end_) are not handed out yet.
    std::array<std::uint8_t, 1024> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

class KernelIrOpener final : public PortOpener {
  public:
    explicit KernelIrOpener(SystemRoots roots) : roots_(std::move(roots)) {}

    OpenResult Open(const std::string& name) override {
        const std::optional<std::string> path = DevicePath(roots_, name);
        if (!path) {
            return Failure(ENOENT, name);
        }
        // Read-only: the capture never sends. Non-blocking: the capture waits in poll(), where
        // InterruptWait can reach it.
        Descriptor fd(::open(path->c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) {
            return Failure(errno, *path);
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISCHR(st.st_mode)) {
            return Failure(ENODEV, *path);
        }
        // The kernel lets several readers share a receiver; the lock keeps a second copy of
        // this program (and its own probes) off it, as for a serial port.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            return Failure(EWOULDBLOCK, *path);
        }
        std::uint32_t features = 0;
        if (detail::g_lircIoctls.getFeatures(fd.get(), &features) != 0) {
            return Failure(errno, *path);
        }
        if ((features & LIRC_CAN_REC_MODE2) == 0) {
            return Refusal((features & LIRC_CAN_REC_MASK) != 0 ? OpenError::KeyCodesOnly
                                                               : OpenError::NotAReceiver);
        }
        if (detail::g_lircIoctls.setReceiveMode(fd.get(), LIRC_MODE_MODE2) != 0) {
            return Failure(errno, *path);
        }
        Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (wake.get() < 0) {
            return Failure(errno, *path);
        }
        OpenResult result;
        result.port = std::make_unique<KernelIrPort>(fd.get(), wake.get());
        fd.release();
        wake.release();
        return result;
    }

  private:
    SystemRoots roots_;
};

class DispatchingOpener final : public PortOpener {
  public:
    DispatchingOpener(const SystemRoots& roots, std::unique_ptr<PortOpener> serial)
        : roots_(roots), kernelIr_(MakeKernelIrOpener(roots)), serial_(std::move(serial)) {}

    OpenResult Open(const std::string& name) override {
        return IsKernelIrDevice(roots_, name) ? kernelIr_->Open(name) : serial_->Open(name);
    }

  private:
    SystemRoots roots_;
    std::unique_ptr<PortOpener> kernelIr_;
    std::unique_ptr<PortOpener> serial_;
};

}  // namespace

bool IsKernelIrDevice(const SystemRoots& roots, const std::string& name) {
    const std::optional<std::string> path = DevicePath(roots, name);
    if (!path) {
        return false;
    }
    if (HasKernelIrName(*path)) {
        return true;
    }
    struct stat st {};
    return ::stat(path->c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
           IsKernelIrNumber(roots, st.st_rdev);
}

std::unique_ptr<PortOpener> MakeKernelIrOpener(const SystemRoots& roots) {
    return std::make_unique<KernelIrOpener>(roots);
}

std::unique_ptr<PortOpener> WithKernelIrDevices(const SystemRoots& roots,
                                                std::unique_ptr<PortOpener> serial) {
    return std::make_unique<DispatchingOpener>(roots, std::move(serial));
}

}  // namespace nec::serial
