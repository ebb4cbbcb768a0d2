// Linux back end for kernel IR receivers: /dev/lircN read in LIRC_MODE_MODE2, one 32-bit word
// per mark, space, timeout or carrier report, waited for with poll() beside an eventfd that
// InterruptWait writes.
#include "serial/lirc_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/lirc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "serial/lirc_linux_seam.h"
#include "serial/posix_device.h"

namespace nec::serial {
namespace detail {

LircIoctls SystemLircIoctls() {
    return {
        [](int fd, std::uint32_t* features) { return ::ioctl(fd, LIRC_GET_FEATURES, features); },
        [](int fd, std::uint32_t mode) { return ::ioctl(fd, LIRC_SET_REC_MODE, &mode); },
        [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); },
    };
}

LircIoctls g_lircIoctls = SystemLircIoctls();

std::string SystemKernelRelease() {
    utsname names{};
    return ::uname(&names) == 0 ? std::string(names.release) : std::string();
}

std::string (*g_kernelRelease)() = SystemKernelRelease;

bool SpaceAfterTimeoutIsWholeGap(std::string_view release) {
    unsigned major = 0;
    unsigned minor = 0;
    const char* end = release.data() + release.size();
    const auto [p, error] = std::from_chars(release.data(), end, major);
    if (error != std::errc() || p == end || *p != '.') {
        return false;
    }
    const auto [q, error2] = std::from_chars(p + 1, end, minor);
    if (error2 != std::errc()) {
        return false;
    }
    constexpr unsigned kMajor = 5;
    constexpr unsigned kMinor = 18;
    return major < kMajor || (major == kMajor && minor < kMinor);
}

}  // namespace detail

namespace {

constexpr std::size_t kWordSize = sizeof(std::uint32_t);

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
    const std::optional<std::string> text = posix::ReadSmallFile(dirFd, entry + "/dev");
    if (!text || text->empty()) {
        return std::nullopt;
    }
    return ParseDeviceNumber(*text);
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

OpenResult Refusal(OpenError error) {
    OpenResult result;
    result.error = error;
    return result;
}

// Owned by the capture thread except InterruptWait, which any thread may call: it only writes
// the eventfd.
class KernelIrPort final : public Port {
  public:
    KernelIrPort(posix::Descriptor fd, posix::Descriptor wake, bool spaceIsWholeGap)
        : fd_(std::move(fd)), wake_(std::move(wake)), spaceIsWholeGap_(spaceIsWholeGap) {}
    ~KernelIrPort() override = default;  // the flock goes with the descriptor
    KernelIrPort(const KernelIrPort&) = delete;
    KernelIrPort& operator=(const KernelIrPort&) = delete;

    // There are no modem lines: the capture reads periods instead.
    bool SetCtsMask(std::uint32_t /*mask*/) override { return true; }
    WaitResult WaitForCtsChange(std::uint32_t& /*events*/) override { return WaitResult::Failed; }
    bool ReadModemStatus(std::uint32_t& /*status*/) override { return false; }

    void InterruptWait() override {
        const std::uint64_t one = 1;
        // Can only fail when the counter is full, and then the read is interrupted anyway.
        (void)!::write(wake_.get(), &one, sizeof one);
    }

    [[nodiscard]] bool TimesPeriods() const override { return true; }

    PeriodRead ReadPeriod(Period& period) override {
        for (;;) {
            while (end_ - begin_ >= kWordSize) {
                std::uint32_t word = 0;
                std::memcpy(&word, buffer_.data() + begin_, kWordSize);
                begin_ += kWordSize;
                switch (LIRC_MODE2(word)) {
                    case LIRC_MODE2_PULSE:
                        if (inGap_) {
                            // A timeout with no space after it: the idle time it stands for
                            // is a space of its own, before this pulse.
                            begin_ -= kWordSize;
                            period = {PeriodKind::Space, EndGap(0)};
                            return PeriodRead::Period;
                        }
                        period = {PeriodKind::Mark, LIRC_VALUE(word)};
                        return PeriodRead::Period;
                    case LIRC_MODE2_SPACE:
                        period = {PeriodKind::Space,
                                  inGap_ ? EndGap(LIRC_VALUE(word)) : LIRC_VALUE(word)};
                        return PeriodRead::Period;
                    case LIRC_MODE2_TIMEOUT:
                        // The receiver has been idle this long; the idle gap goes on until
                        // the space the kernel sends with the next pulse.
                        inGap_ = true;
                        gapUs_ = Sum(gapUs_, LIRC_VALUE(word));
                        break;
                    case LIRC_MODE2_OVERFLOW:
                        return PeriodRead::Overflow;
                    default:
                        // A carrier report or a kind this build does not know: no period.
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
    static std::uint32_t Sum(std::uint32_t a, std::uint32_t b) {
        return b > std::numeric_limits<std::uint32_t>::max() - a
                   ? std::numeric_limits<std::uint32_t>::max()
                   : a + b;
    }

    // One idle gap is one space: the timeouts and the space after them, by the running
    // kernel's rule.
    std::uint32_t EndGap(std::uint32_t space) {
        const std::uint32_t gap = spaceIsWholeGap_ && space != 0 ? space : Sum(gapUs_, space);
        inGap_ = false;
        gapUs_ = 0;
        return gap;
    }

    // Waits for more words and appends them after the part of a word still held (the device
    // gives whole words, a stand-in for it need not). Nothing when there may be words to take.
    std::optional<PeriodRead> Fill() {
        const std::size_t held = end_ - begin_;
        std::memmove(buffer_.data(), buffer_.data() + begin_, held);
        begin_ = 0;
        end_ = held;

        std::array<pollfd, 2> waits{{{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            return errno == EINTR ? std::optional(PeriodRead::Interrupted) : PeriodRead::Failed;
        }
        if ((waits[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            (void)!::read(wake_.get(), &count, sizeof count);
            return PeriodRead::Interrupted;
        }
        if ((waits[0].revents & POLLIN) != 0) {
            // The kernel takes only whole words' room.
            const std::size_t room = (buffer_.size() - end_) / kWordSize * kWordSize;
            const ssize_t got = detail::g_lircIoctls.read(fd_.get(), buffer_.data() + end_, room);
            if (got > 0) {
                end_ += static_cast<std::size_t>(got);
                return std::nullopt;
            }
            // EAGAIN: another reader of the device (the kernel lets several share it) took
            // the words first; nothing is lost for this one.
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

    posix::Descriptor fd_;
    posix::Descriptor wake_;
    // Capture thread only. Bytes [begin_, end_) are not handed out yet.
    std::array<std::uint8_t, 1024> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    // Whether the space after a timeout holds the whole gap (kernels before 5.18).
    bool spaceIsWholeGap_;
    // Since the last timeout word: no pulse or space yet; the timeouts' microseconds.
    bool inGap_ = false;
    std::uint32_t gapUs_ = 0;
};

class KernelIrOpener final : public PortOpener {
  public:
    explicit KernelIrOpener(SystemRoots roots) : roots_(std::move(roots)) {}

    OpenResult Open(const std::string& name) override {
        const std::optional<std::string> path = posix::DevicePath(roots_.dev, name);
        if (!path) {
            return posix::OpenFailure(ENOENT, name);
        }
        // Read-only: the capture never sends. Non-blocking: the capture waits in poll(), where
        // InterruptWait can reach it.
        posix::Descriptor fd = posix::OpenDevice(*path, O_RDONLY);
        if (!fd.valid()) {
            return posix::OpenFailure(errno, *path);
        }
        if (!posix::IsCharacterDevice(fd.get())) {
            return posix::OpenFailure(ENODEV, *path);
        }
        // The kernel lets several readers share a receiver; the lock keeps a second copy of
        // this program (and its own probes) off it, as for a serial port.
        if (!posix::LockExclusive(fd.get())) {
            return posix::OpenFailure(EWOULDBLOCK, *path);
        }
        std::uint32_t features = 0;
        if (detail::g_lircIoctls.getFeatures(fd.get(), &features) != 0) {
            return posix::OpenFailure(errno, *path);
        }
        if ((features & LIRC_CAN_REC_MODE2) == 0) {
            return Refusal((features & LIRC_CAN_REC_MASK) != 0 ? OpenError::KeyCodesOnly
                                                               : OpenError::NotAReceiver);
        }
        if (detail::g_lircIoctls.setReceiveMode(fd.get(), LIRC_MODE_MODE2) != 0) {
            return posix::OpenFailure(errno, *path);
        }
        posix::Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake.valid()) {
            return posix::OpenFailure(errno, *path);
        }
        OpenResult result;
        result.port = std::make_unique<KernelIrPort>(
            std::move(fd), std::move(wake),
            detail::SpaceAfterTimeoutIsWholeGap(detail::g_kernelRelease()));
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
    const std::optional<std::string> path = posix::DevicePath(roots.dev, name);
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
