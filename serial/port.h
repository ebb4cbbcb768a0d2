// Serial port services: one narrow interface, one back end per platform (port_linux.cpp,
// port_win.cpp), chosen by the build.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "decoder/period.h"

namespace nec::serial {

// Why an open failed, in the error codes of the Windows open; the Linux back end maps errno
// onto the same kinds so the window reports the same lines everywhere.
enum class OpenError : std::uint32_t {
    None = 0,
    NotFound = 2,                // ERROR_FILE_NOT_FOUND; Linux ENOENT, ENODEV, ENXIO, not a tty
    Busy = 5,                    // ERROR_ACCESS_DENIED: another program holds it; Linux EBUSY, lock
    SharingViolation = 32,       // ERROR_SHARING_VIOLATION
    PermissionDenied = 0x10000,  // Linux only: EACCES, EPERM (the user may not open it)
    KeyCodesOnly = 0x10001,      // Linux only: a kernel IR receiver that gives no timings
    NotAReceiver = 0x10002,      // Linux only: a kernel IR device that only transmits
    Other = 0xFFFFFFFF,
};

// Modem status word bits, as the Windows status read reports them (Linux maps TIOCM_* here).
inline constexpr std::uint32_t kMsCtsOn = 0x10;
inline constexpr std::uint32_t kMsDsrOn = 0x20;
inline constexpr std::uint32_t kMsRingOn = 0x40;
inline constexpr std::uint32_t kMsRlsdOn = 0x80;
inline constexpr std::uint32_t kEvCts = 8;  // EV_CTS

enum class WaitResult {
    Changed,      // the CTS line changed
    Interrupted,  // InterruptWait ended the wait (or a stray signal did): check the stop flag
    Failed,       // the device cannot be waited on (gone, or has no modem lines)
};

enum class PeriodRead {
    Period,       // the next period
    Overflow,     // the device dropped data: what follows may be garbled
    Interrupted,  // InterruptWait ended the read: check the stop flag
    Failed,       // the device is gone
};

// A port opened exclusively for reading and writing. Closed when destroyed.
class Port {
  public:
    virtual ~Port() = default;
    Port() = default;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Capture thread only. SetCtsMask is its first call and also tells the back end which
    // thread will wait, so InterruptWait can reach it.
    virtual bool SetCtsMask(std::uint32_t mask) = 0;
    virtual WaitResult WaitForCtsChange(std::uint32_t& events) = 0;
    virtual bool ReadModemStatus(std::uint32_t& status) = 0;
    // Whether the capture reads the clock as soon as a wait returns, before the status: where
    // the status read is a round trip to the device (Linux's TIOCMGET on a USB adapter) its
    // varying length would otherwise end up in every period. Windows' status read is a copy
    // the driver keeps, and there the clock follows it.
    [[nodiscard]] virtual bool ClockBeforeStatus() const { return false; }

    // Any other thread: makes a pending wait of the capture thread return soon. The caller
    // sets its stop flag first and repeats this until the capture thread has exited: on a
    // Linux serial port (a signal) an interruption that lands just before the wait begins is
    // lost; Windows' stop event and a kernel IR receiver's eventfd keep it for the next wait.
    virtual void InterruptWait() = 0;

    // A device that times the periods itself is read instead of waited on: the capture
    // thread then calls ReadPeriod (and nothing of the line's calls but SetCtsMask), and the
    // periods' microseconds are its ticks. It gives marks and spaces only, an idle gap as one
    // space. InterruptWait ends a pending read as it ends a wait.
    [[nodiscard]] virtual bool TimesPeriods() const { return false; }
    virtual PeriodRead ReadPeriod(Period& /*period*/) { return PeriodRead::Failed; }
};

struct OpenResult {
    std::unique_ptr<Port> port;  // null when the open failed
    OpenError error = OpenError::None;
    int systemCode = 0;  // errno or GetLastError, for diagnostics
    std::string detail;  // PermissionDenied: the group that owns the device, when known
    // Opened, on a driver known never to report CTS changes ("cdc_acm"): the capture will see
    // nothing, and Start says so.
    std::string silentDriver;
};

// Where the back end finds things; tests point these at temporary folders. Ignored on Windows.
struct SystemRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";  // bare port names, and cpu_dma_latency held while capturing
};

class PortOpener {
  public:
    virtual ~PortOpener() = default;
    // Opens the named port ("COM3", "ttyUSB0") exclusively. On Linux the name may also be an
    // absolute path to the device ("/dev/serial/by-id/...", a link to it).
    virtual OpenResult Open(const std::string& name) = 0;
};

// On Linux it opens kernel IR receivers ("lirc0", "/dev/lirc0") too: serial/lirc_linux.h.
std::unique_ptr<PortOpener> MakeSystemPortOpener(const SystemRoots& roots = {});

// The high-resolution counter the capture times with.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::int64_t Frequency() = 0;  // ticks per second; <= 0 means unusable
    virtual std::int64_t Now() = 0;
};

// QueryPerformanceCounter on Windows, CLOCK_MONOTONIC on Linux.
Clock& SystemClock();

// Raises a freshly started capture thread: time-critical in a real-time-class process on
// Windows; SCHED_FIFO on Linux when the process may, nothing otherwise. Failures are ignored.
void RaiseCaptureThreadPriority(std::thread& thread);

}  // namespace nec::serial
