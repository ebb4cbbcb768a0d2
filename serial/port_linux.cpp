// Linux back end of the serial port services: a tty opened exclusively, modem lines through
// TIOCMIWAIT/TIOCMGET/TIOCGICOUNT, CLOCK_MONOTONIC, SCHED_FIFO, /dev/cpu_dma_latency.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "serial/lirc_linux.h"
#include "serial/port.h"
#include "serial/port_linux_seam.h"
#include "serial/posix_device.h"

namespace nec::serial {
namespace detail {

ModemIoctls SystemModemIoctls() {
    return {
        [](int fd, int lines) { return ::ioctl(fd, TIOCMIWAIT, lines); },
        [](int fd, int* lines) { return ::ioctl(fd, TIOCMGET, lines); },
        [](int fd, serial_icounter_struct* counts) { return ::ioctl(fd, TIOCGICOUNT, counts); },
    };
}

ModemIoctls g_modemIoctls = SystemModemIoctls();

}  // namespace detail

namespace {

// Sent to the capture thread to end its TIOCMIWAIT with EINTR.
constexpr int kWakeSignal = SIGUSR2;

// Above the kernel's threaded interrupt handlers (50), below its own watchdogs (99).
constexpr int kCapturePriority = 80;

void IgnoreWakeSignal(int /*signo*/) {}

// Once per process. No SA_RESTART: the pending ioctl must fail with EINTR, not be restarted.
void InstallWakeSignalHandler() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = IgnoreWakeSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        return sigaction(kWakeSignal, &action, nullptr) == 0;
    }();
    (void)installed;
}

// Drivers that never report a CTS change: cdc_acm keeps CTS on and never wakes TIOCMIWAIT
// for it (USB modems signal line state only as the CDC notifications they choose to send).
constexpr std::array<std::string_view, 1> kSilentDrivers{"cdc_acm"};

// The driver of the open tty as sysfs names it (its device's driver link, found by the
// device number, whatever name the port was opened by); empty when unknown or not silent.
std::string SilentDriver(const std::string& sysRoot, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return {};
    }
    const std::string link = sysRoot + "/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                             std::to_string(minor(st.st_rdev)) + "/device/driver";
    std::array<char, 4096> target{};
    const ssize_t got = ::readlink(link.c_str(), target.data(), target.size() - 1);
    if (got <= 0) {
        return {};
    }
    const std::string_view path(target.data(), static_cast<std::size_t>(got));
    const std::string_view driver = path.substr(path.rfind('/') + 1);
    for (const std::string_view silent : kSilentDrivers) {
        if (driver == silent) {
            return std::string(driver);
        }
    }
    return {};
}

// Only a terminal has modem lines to watch.
bool IsTerminalDevice(int fd) {
    return posix::IsCharacterDevice(fd) && ::isatty(fd) == 1;
}

std::uint32_t ToStatusWord(int lines) {
    const auto bits = static_cast<unsigned>(lines);
    std::uint32_t word = 0;
    if ((bits & TIOCM_CTS) != 0U) {
        word |= kMsCtsOn;
    }
    if ((bits & TIOCM_DSR) != 0U) {
        word |= kMsDsrOn;
    }
    if ((bits & TIOCM_RI) != 0U) {
        word |= kMsRingOn;
    }
    if ((bits & TIOCM_CD) != 0U) {
        word |= kMsRlsdOn;
    }
    return word;
}

// While held at 0, the kernel keeps the CPUs out of idle states whose exit latency would add
// to the time from a line change to the capture thread running. Only root may by default;
// without it the capture runs as before, and nothing is said.
class LatencyRequest {
  public:
    void Hold(const std::string& path) {
        if (fd_.valid()) {
            return;
        }
        posix::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        const std::int32_t microseconds = 0;
        if (fd.valid() &&
            ::write(fd.get(), &microseconds, sizeof microseconds) == sizeof microseconds) {
            fd_ = std::move(fd);
        }
    }
    // The request ends with the descriptor.
    void Release() { fd_.reset(); }

  private:
    posix::Descriptor fd_;
};

class LinuxPort final : public Port {
  public:
    LinuxPort(posix::Descriptor fd, std::string latencyPath)
        : fd_(std::move(fd)), latencyPath_(std::move(latencyPath)) {
        InstallWakeSignalHandler();
    }
    // TIOCEXCL lives in the kernel's tty, which outlives this descriptor while another
    // program holds the port open: left set, it would lock that program out of reopening it.
    // The flock goes with the descriptor.
    ~LinuxPort() override { (void)::ioctl(fd_.get(), TIOCNXCL); }
    LinuxPort(const LinuxPort&) = delete;
    LinuxPort& operator=(const LinuxPort&) = delete;

    bool SetCtsMask(std::uint32_t /*mask*/) override {
        // TIOCMIWAIT is always given CTS alone; all that is kept is who will wait.
        waiter_ = ::pthread_self();
        waiterKnown_.store(true, std::memory_order_release);
        // Only a capture sets the mask, never a probe: the request lasts until the port closes.
        latency_.Hold(latencyPath_);
        // Changes from here on are what the first wait reports, as after SetCommMask.
        seenCts_ = CtsCount();
        return true;
    }

    WaitResult WaitForCtsChange(std::uint32_t& events) override {
        // TIOCMIWAIT sees only changes after it starts. One that came since the last wake-up
        // (during the report's pause, or while this thread was held up) ends this wait at once
        // instead, so the length measured ends now, as with WaitCommEvent.
        const std::optional<int> cts = CtsCount();
        if (cts && seenCts_ && *cts != *seenCts_) {
            seenCts_ = cts;
            events = kEvCts;
            return WaitResult::Changed;
        }
        if (cts) {
            seenCts_ = cts;
        }
        if (detail::g_modemIoctls.waitForChange(fd_.get(), TIOCM_CTS) != 0) {
            return errno == EINTR ? WaitResult::Interrupted : WaitResult::Failed;
        }
        events = kEvCts;
        return WaitResult::Changed;
    }

    // TIOCMGET may be a USB round trip (ftdi_sio and others) of a varying length.
    [[nodiscard]] bool ClockBeforeStatus() const override { return true; }

    bool ReadModemStatus(std::uint32_t& status) override {
        // The count goes with the status read, and just before it, so a change between that
        // read and the next wait is not taken as seen. (Not right after the wake-up: the clock
        // is read there, and nothing should come between.)
        seenCts_ = CtsCount();
        int lines = 0;
        if (detail::g_modemIoctls.getLines(fd_.get(), &lines) != 0) {
            return false;
        }
        status = ToStatusWord(lines);
        return true;
    }

    // The waiting thread must not have been joined yet; CaptureSession guarantees that.
    void InterruptWait() override {
        if (waiterKnown_.load(std::memory_order_acquire)) {
            ::pthread_kill(waiter_, kWakeSignal);
        }
    }

  private:
    // The driver's count of CTS changes; nothing when it keeps none (then every wait is a
    // plain TIOCMIWAIT, as before) or the read failed.
    std::optional<int> CtsCount() {
        if (!counting_) {
            return std::nullopt;
        }
        serial_icounter_struct counts{};
        if (detail::g_modemIoctls.getCounts(fd_.get(), &counts) == 0) {
            return counts.cts;
        }
        if (errno == ENOTTY || errno == EINVAL) {
            counting_ = false;
        }
        return std::nullopt;
    }

    posix::Descriptor fd_;
    std::string latencyPath_;
    pthread_t waiter_{};
    std::atomic<bool> waiterKnown_{false};
    // Capture thread only.
    LatencyRequest latency_;
    bool counting_ = true;
    std::optional<int> seenCts_;
};

class LinuxPortOpener final : public PortOpener {
  public:
    explicit LinuxPortOpener(SystemRoots roots) : roots_(std::move(roots)) {}

    OpenResult Open(const std::string& name) override {
        const std::optional<std::string> path = posix::DevicePath(roots_.dev, name);
        if (!path) {
            return posix::OpenFailure(ENOENT, name);
        }
        // Read-write as the port is meant to be held, though no data is ever read or written;
        // non-blocking, so the open does not wait for a carrier.
        posix::Descriptor fd = posix::OpenDevice(*path, O_RDWR);
        if (!fd.valid()) {
            return posix::OpenFailure(errno, *path);
        }
        if (!IsTerminalDevice(fd.get())) {
            return posix::OpenFailure(ENODEV, *path);
        }
        // Another program's TIOCEXCL refuses everyone but root; as root the open got through,
        // and the port is no less taken.
        int exclusive = 0;
        if (::ioctl(fd.get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
            return posix::OpenFailure(EBUSY, *path);
        }
        // The lock is what stops a second open by anyone, ourselves included; TIOCEXCL keeps
        // other users' programs out too (root passes it). LinuxPort clears it again.
        if (!posix::LockExclusive(fd.get())) {
            return posix::OpenFailure(EWOULDBLOCK, *path);
        }
        (void)::ioctl(fd.get(), TIOCEXCL);
        OpenResult result;
        result.silentDriver = SilentDriver(roots_.sys, fd.get());
        result.port = std::make_unique<LinuxPort>(std::move(fd), roots_.dev + "/cpu_dma_latency");
        return result;
    }

  private:
    SystemRoots roots_;
};

class MonotonicClock final : public Clock {
  public:
    std::int64_t Frequency() override { return kNanosecondsPerSecond; }
    std::int64_t Now() override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec;
    }

  private:
    static constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
};

}  // namespace

std::unique_ptr<PortOpener> MakeSystemPortOpener(const SystemRoots& roots) {
    return WithKernelIrDevices(roots, std::make_unique<LinuxPortOpener>(roots));
}

Clock& SystemClock() {
    static MonotonicClock clock;
    return clock;
}

void RaiseCaptureThreadPriority(std::thread& thread) {
    if (!thread.joinable()) {
        return;
    }
    sched_param param{};
    param.sched_priority = std::clamp(kCapturePriority, ::sched_get_priority_min(SCHED_FIFO),
                                      ::sched_get_priority_max(SCHED_FIFO));
    if (::pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param) != EPERM) {
        return;
    }
    // Without CAP_SYS_NICE, RLIMIT_RTPRIO caps what an ordinary user may ask for.
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) {
        return;
    }
    if (limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(param.sched_priority)) {
        param.sched_priority = static_cast<int>(limit.rlim_cur);
        (void)::pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
    }
}

}  // namespace nec::serial
