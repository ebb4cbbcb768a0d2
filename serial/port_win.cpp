// Windows: the kernel32 communications calls on a synchronously opened port, the
// performance counter, and the scheduling calls for the capture thread.
#include <windows.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "serial/port.h"

namespace nec::serial {
namespace {

OpenError MapOpenError(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            return OpenError::NotFound;
        case ERROR_ACCESS_DENIED:
            return OpenError::AccessDenied;
        case ERROR_SHARING_VIOLATION:
            return OpenError::SharingViolation;
        default:
            return OpenError::Other;
    }
}

class WinPort final : public Port {
  public:
    explicit WinPort(HANDLE handle) : handle_(handle) {}

    ~WinPort() override {
        // The owner has joined the capture thread before it lets the port go, so no wait is
        // pending on the handle any more.
        CloseHandle(handle_);
        HANDLE waiter = waiter_.load(std::memory_order_acquire);
        if (waiter != nullptr) {
            CloseHandle(waiter);
        }
    }
    WinPort(const WinPort&) = delete;
    WinPort& operator=(const WinPort&) = delete;

    bool SetCtsMask(std::uint32_t mask) override {
        // A real handle to the calling thread: GetCurrentThread's pseudo handle means "the
        // caller" wherever it is used, and CancelSynchronousIo is called from the window's
        // thread.
        HANDLE self = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                            THREAD_TERMINATE, FALSE, 0) != FALSE) {
            HANDLE previous = waiter_.exchange(self, std::memory_order_acq_rel);
            if (previous != nullptr) {
                CloseHandle(previous);
            }
        }
        return SetCommMask(handle_, mask) != FALSE;
    }

    WaitResult WaitForCtsChange(std::uint32_t& events) override {
        DWORD mask = 0;
        if (WaitCommEvent(handle_, &mask, nullptr) != FALSE) {
            events = mask;
            return WaitResult::Changed;
        }
        return GetLastError() == ERROR_OPERATION_ABORTED ? WaitResult::Interrupted
                                                         : WaitResult::Failed;
    }

    bool ReadModemStatus(std::uint32_t& status) override {
        DWORD word = 0;
        if (GetCommModemStatus(handle_, &word) == FALSE) {
            return false;
        }
        status = word;
        return true;
    }

    void InterruptWait() override {
        // Ends a synchronous call the capture thread is blocked in; fails harmlessly with
        // ERROR_NOT_FOUND when it is not blocked yet (the caller repeats).
        HANDLE waiter = waiter_.load(std::memory_order_acquire);
        if (waiter != nullptr) {
            CancelSynchronousIo(waiter);
        }
    }

  private:
    HANDLE handle_;
    // Set by the capture thread in SetCtsMask, read by the thread that stops the capture.
    std::atomic<HANDLE> waiter_{nullptr};
};

class WinPortOpener final : public PortOpener {
  public:
    OpenResult Open(const std::string& name) override {
        // Prefix port name with "\\.\" to work with ports above COM9.
        const std::string path = R"(\\.\)" + name;
        HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        OpenResult result;
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            result.error = MapOpenError(code);
            result.systemCode = static_cast<int>(code);
            return result;
        }
        result.port = std::make_unique<WinPort>(handle);
        return result;
    }
};

class PerformanceCounter final : public Clock {
  public:
    std::int64_t Frequency() override {
        LARGE_INTEGER frequency{};
        if (QueryPerformanceFrequency(&frequency) == FALSE) {
            return 0;
        }
        return frequency.QuadPart;
    }

    std::int64_t Now() override {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
};

}  // namespace

std::unique_ptr<PortOpener> MakeSystemPortOpener(const SystemRoots& /*roots*/) {
    return std::make_unique<WinPortOpener>();
}

Clock& SystemClock() {
    static PerformanceCounter clock;
    return clock;
}

void RaiseCaptureThreadPriority(std::thread& thread) {
    // mingw's posix thread model: native_handle() is a winpthreads pthread_t, which knows the
    // Windows thread handle.
    HANDLE handle = pthread_gethandle(thread.native_handle());
    if (handle != nullptr) {
        SetThreadPriority(handle, THREAD_PRIORITY_TIME_CRITICAL);
    }
    SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
}

}  // namespace nec::serial
