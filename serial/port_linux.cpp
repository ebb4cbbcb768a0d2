// Linux back end of the serial port services: a tty opened exclusively, modem lines through
// TIOCMIWAIT/TIOCMGET, CLOCK_MONOTONIC, SCHED_FIFO.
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
#include <ctime>
#include <vector>

#include "serial/port.h"
#include "serial/port_linux_seam.h"

namespace nec::serial {
namespace detail {

ModemIoctls SystemModemIoctls() {
    return {
        [](int fd, int lines) { return ::ioctl(fd, TIOCMIWAIT, lines); },
        [](int fd, int* lines) { return ::ioctl(fd, TIOCMGET, lines); },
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

// The operator types the name: it must stay inside the device folder.
bool IsPlainDeviceName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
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

class LinuxPort final : public Port {
  public:
    explicit LinuxPort(int fd) : fd_(fd) { InstallWakeSignalHandler(); }
    ~LinuxPort() override { ::close(fd_); }  // the flock goes with the descriptor
    LinuxPort(const LinuxPort&) = delete;
    LinuxPort& operator=(const LinuxPort&) = delete;

    bool SetCtsMask(std::uint32_t /*mask*/) override {
        // TIOCMIWAIT watches the lines it is given; all that is kept is who will wait.
        waiter_ = ::pthread_self();
        waiterKnown_.store(true, std::memory_order_release);
        return true;
    }

    WaitResult WaitForCtsChange(std::uint32_t& events) override {
        if (detail::g_modemIoctls.waitForChange(fd_, TIOCM_CTS) == 0) {
            events = kEvCts;
            return WaitResult::Changed;
        }
        return errno == EINTR ? WaitResult::Interrupted : WaitResult::Failed;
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
    int fd_;
    pthread_t waiter_{};
    std::atomic<bool> waiterKnown_{false};
};

class LinuxPortOpener final : public PortOpener {
  public:
    explicit LinuxPortOpener(SystemRoots roots) : roots_(std::move(roots)) {}

    OpenResult Open(const std::string& name) override {
        if (!IsPlainDeviceName(name)) {
            OpenResult refused;
            refused.error = OpenError::NotFound;
            refused.systemCode = ENOENT;
            return refused;
        }
        const std::string path = roots_.dev + "/" + name;
        // O_NONBLOCK: no carrier wait on open; no data is ever read, so nothing else changes.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            return Failure(errno, path);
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
        result.port = std::make_unique<LinuxPort>(fd);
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
    return std::make_unique<LinuxPortOpener>(roots);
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
