// Windows: an auto-reset event, set by the capture thread and by the console's stop requests
// (Ctrl+C, Ctrl+Break, the console closed, logoff, shutdown).
#include <windows.h>

#include <atomic>

#include "tools/nec_decode/console_ctrl_win.h"
#include "tools/nec_decode/wake_and_stop.h"

namespace nec::tool {

namespace {

// What the console handler shares with the live object.
struct Shared {
    HANDLE event = nullptr;
    // Manual-reset: set once the run is over (the recording closed), for a handler that must
    // not return before.
    HANDLE finished = nullptr;
    std::atomic<bool> stop{false};
};

// The console handler runs on a thread the system creates: it finds the one live object
// here, and counts itself in so the object outlives every handler that found it.
std::atomic<Shared*> s_live{nullptr};
std::atomic<int> s_inside{0};

bool EndsTheProcess(DWORD type) {
    return type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
}

}  // namespace

struct WakeAndStop::Impl : Shared {};

BOOL WINAPI HandleConsoleCtrl(DWORD type) {
    s_inside.fetch_add(1);
    BOOL handled = FALSE;
    if (Shared* self = s_live.load()) {
        self->stop.store(true);
        ::SetEvent(self->event);
        if (EndsTheProcess(type)) {
            // The system ends the process when this returns (or after its own time-out): not
            // before the capture has stopped and the recording is on disk.
            ::WaitForSingleObject(self->finished, INFINITE);
        }
        handled = TRUE;
    }
    s_inside.fetch_sub(1);
    return handled;
}

WakeAndStop::WakeAndStop() : impl_(std::make_unique<Impl>()) {
    impl_->event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    impl_->finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s_live.store(impl_.get());
    ::SetConsoleCtrlHandler(&HandleConsoleCtrl, TRUE);
}

// The live capture destroys this last, after the recording is closed: the run is over.
WakeAndStop::~WakeAndStop() {
    // No handler finds this object from now on; one that already has is let go, and leaves
    // before the object does.
    s_live.store(nullptr);
    if (impl_->finished != nullptr) {
        ::SetEvent(impl_->finished);
    }
    while (s_inside.load() != 0) {
        ::Sleep(1);
    }
    ::SetConsoleCtrlHandler(&HandleConsoleCtrl, FALSE);
    if (impl_->event != nullptr) {
        ::CloseHandle(impl_->event);
    }
    if (impl_->finished != nullptr) {
        ::CloseHandle(impl_->finished);
    }
}

bool WakeAndStop::Ok() const {
    return impl_->event != nullptr && impl_->finished != nullptr;
}

void WakeAndStop::Wake() {
    ::SetEvent(impl_->event);
}

bool WakeAndStop::Wait() {
    ::WaitForSingleObject(impl_->event, INFINITE);
    return impl_->stop.load();
}

}  // namespace nec::tool
