// Linux back end of the serial port services: a tty opened exclusively, modem lines through
// TIOCMIWAIT/TIOCMGET/TIOCGICOUNT, CLOCK_MONOTONIC, SCHED_FIFO, /dev/cpu_dma_latency.
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "serial/lirc_linux.h"
#include "serial/port.h"
#include "serial/port_linux_seam.h"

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

constexpr std::string_view kSlashOrNul("/\0", 2);

// A bare name ("ttyUSB0") stays inside the device folder.
bool IsPlainDeviceName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(kSlashOrNul) == std::string::npos;
}

// A full path ("/dev/serial/by-id/usb-FTDI_...-if00-port0") is how several adapters are told
// apart; a relative one with a folder in it would depend on the working directory.
bool IsAbsolutePath(const std::string& name) {
    return !name.empty() && name.front() == '/' && name.find('\0') == std::string::npos;
}

// Checked on the descriptor itself, so a link swapped after the name was looked at changes
// nothing. Only a terminal has modem lines to watch.
bool IsTerminalDevice(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && ::isatty(fd) == 1;
}

// The group that owns the device, which the user would have to join; empty when unknown.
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
            return {};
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
    LatencyRequest() = default;
    ~LatencyRequest() { Release(); }
    LatencyRequest(const LatencyRequest&) = delete;
    LatencyRequest& operator=(const LatencyRequest&) = delete;

    void Hold(const std::string& path) {
        if (fd_ >= 0) {
            return;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        const std::int32_t microseconds = 0;
        if (::write(fd, &microseconds, sizeof microseconds) != sizeof microseconds) {
            ::close(fd);
            return;
        }
        fd_ = fd;
    }
    // The request ends with the descriptor.
    void Release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

class LinuxPort final : public Port {
  public:
    LinuxPort(int fd, std::string latencyPath) : fd_(fd), latencyPath_(std::move(latencyPath)) {
        InstallWakeSignalHandler();
    }
    ~LinuxPort() override { ::close(fd_); }  // the flock goes with the descriptor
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
        if (detail::g_modemIoctls.waitForChange(fd_, TIOCM_CTS) != 0) {
            return errno == EINTR ? WaitResult::Interrupted : WaitResult::Failed;
        }
        // Before the status read, so a change between that read and the next wait is not
        // taken as seen.
        seenCts_ = CtsCount();
        events = kEvCts;
        return WaitResult::Changed;
    }

    bool ReadModemStatus(std::uint32_t& status) override {
        int lines = 0;
        if (detail::g_modemIoctls.getLines(fd_, &lines) != 0) {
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
        if (detail::g_modemIoctls.getCounts(fd_, &counts) == 0) {
            return counts.cts;
        }
        if (errno == ENOTTY || errno == EINVAL) {
            counting_ = false;
        }
        return std::nullopt;
    }

    int fd_;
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
        std::string path;
        if (IsPlainDeviceName(name)) {
            path = roots_.dev + "/" + name;
        } else if (IsAbsolutePath(name)) {
            path = name;
        } else {
            return Failure(ENOENT, name);
        }
        // O_NONBLOCK: no carrier wait on open; no data is ever read, so nothing else changes.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            return Failure(errno, path);
        }
        if (!IsTerminalDevice(fd)) {
            ::close(fd);
            return Failure(ENODEV, path);
        }
        // TIOCEXCL keeps other users out, but root passes it; the lock is what stops a second
        // open by anyone, ourselves included.
        (void)::ioctl(fd, TIOCEXCL);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            const int code = errno;
            ::close(fd);
            return Failure(code, path);
        }
        OpenResult result;
        result.port = std::make_unique<LinuxPort>(fd, roots_.dev + "/cpu_dma_latency");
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
