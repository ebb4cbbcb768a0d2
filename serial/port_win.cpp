// Windows: the kernel32 communications calls, the performance counter, and the scheduling
// calls for the capture thread. The capture's port is opened for overlapped I/O: a wait for a
// CTS change on a synchronous handle can only be ended by CancelSynchronousIo, which drivers
// need not honour (Wine's does not), while an overlapped wait beside a stop event can always
// be left and cancelled.
#include <windows.h>

#include <pthread.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "serial/port.h"

namespace nec::serial {
namespace {

// The one place GetLastError becomes this back end's results.
OpenError MapOpenError(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            return OpenError::NotFound;
        case ERROR_ACCESS_DENIED:
            return OpenError::Busy;
        case ERROR_SHARING_VIOLATION:
            return OpenError::SharingViolation;
        default:
            return OpenError::Other;
    }
}

// ERROR_OPERATION_ABORTED is not a failure of the line: it is how a wait ends that Stop
// cancelled (or whose event mask it changed), and the capture thread then looks at its stop
// flag. Any other error is the line's: the capture hands over its lost-signal line.
WaitResult MapWaitError(DWORD code) {
    return code == ERROR_OPERATION_ABORTED ? WaitResult::Interrupted : WaitResult::Failed;
}

// A handle closed when it goes out of scope.
struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

class WinPort final : public Port {
  public:
    // `handle` is opened with FILE_FLAG_OVERLAPPED. `stop` is an auto-reset event: an
    // interruption that lands before the wait begins stays set until a wait takes it, so none
    // is lost. `waitDone` is the manual-reset event of the pending wait's OVERLAPPED.
    WinPort(UniqueHandle handle, UniqueHandle stop, UniqueHandle waitDone)
        : handle_(std::move(handle)), stop_(std::move(stop)), waitDone_(std::move(waitDone)) {}

    // The owner has joined the capture thread before it lets the port go, and every wait is
    // collected before WaitForCtsChange returns, so nothing is pending on the handle any more.
    ~WinPort() override = default;
    WinPort(const WinPort&) = delete;
    WinPort& operator=(const WinPort&) = delete;

    bool SetCtsMask(std::uint32_t mask) override {
        mask_ = mask;
        return SetCommMask(handle_.get(), mask) != FALSE;
    }

    WaitResult WaitForCtsChange(std::uint32_t& events) override {
        DWORD mask = 0;
        OVERLAPPED overlapped{};
        overlapped.hEvent = waitDone_.get();
        if (WaitCommEvent(handle_.get(), &mask, &overlapped) != FALSE) {
            return Completed(mask, events);
        }
        if (const DWORD code = GetLastError(); code != ERROR_IO_PENDING) {
            return MapWaitError(code);
        }

        const std::array<HANDLE, 2> wakers{waitDone_.get(), stop_.get()};
        const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(wakers.size()), wakers.data(),
                                                  FALSE, INFINITE);
        const DWORD waitError = woke == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS;
        if (woke != WAIT_OBJECT_0) {
            EndPendingWait(overlapped);
        }
        // The OVERLAPPED lives on this stack: the wait is always collected before it goes.
        DWORD unused = 0;
        const BOOL collected = GetOverlappedResult(handle_.get(), &overlapped, &unused, TRUE);
        const DWORD collectError = collected != FALSE ? ERROR_SUCCESS : GetLastError();
        if (woke != WAIT_OBJECT_0) {
            SetCommMask(handle_.get(), mask_);  // EndPendingWait cleared it
        }

        if (woke == WAIT_FAILED) {
            return MapWaitError(waitError);
        }
        if (collected != FALSE) {
            // A change that came before the cancellation is still a change.
            return Completed(mask, events);
        }
        return MapWaitError(collectError);
    }

    bool ReadModemStatus(std::uint32_t& status) override {
        DWORD word = 0;
        if (GetCommModemStatus(handle_.get(), &word) == FALSE) {
            return false;
        }
        status = word;
        return true;
    }

    // Any thread, any number of times; the event ends a pending wait or the next one.
    void InterruptWait() override { SetEvent(stop_.get()); }

  private:
    // A wait ended with an empty mask was ended by a SetCommMask, ours or anyone's: no change.
    static WaitResult Completed(DWORD mask, std::uint32_t& events) {
        if (mask == 0) {
            return WaitResult::Interrupted;
        }
        events = mask;
        return WaitResult::Changed;
    }

    // Asks the driver to end the pending wait both ways it may honour: the cancellation, and a
    // new event mask, which by WaitCommEvent's documented contract ends a pending wait (with
    // an empty mask on Windows, with ERROR_OPERATION_ABORTED under Wine, which ignores the
    // cancellation of a comm wait).
    void EndPendingWait(OVERLAPPED& overlapped) {
        CancelIoEx(handle_.get(), &overlapped);
        SetCommMask(handle_.get(), 0);
    }

    UniqueHandle handle_;
    UniqueHandle stop_;
    UniqueHandle waitDone_;
    // Capture thread only.
    std::uint32_t mask_ = 0;
};

class WinPortOpener final : public PortOpener {
  public:
    OpenResult Open(const std::string& name) override {
        // Prefix port name with "\\.\" to work with ports above COM9.
        const std::string path = R"(\\.\)" + name;
        // Overlapped, so that the capture's wait can always be ended (see WinPort).
        UniqueHandle handle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        if (handle.get() == INVALID_HANDLE_VALUE) {
            return Failed();
        }
        UniqueHandle stop(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        UniqueHandle waitDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (stop == nullptr || waitDone == nullptr) {
            return Failed();
        }
        OpenResult result;
        result.port =
            std::make_unique<WinPort>(std::move(handle), std::move(stop), std::move(waitDone));
        return result;
    }

  private:
    static OpenResult Failed() {
        const DWORD code = GetLastError();
        OpenResult result;
        result.error = MapOpenError(code);
        result.systemCode = static_cast<int>(code);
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
