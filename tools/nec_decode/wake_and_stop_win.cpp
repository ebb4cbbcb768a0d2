// Windows: an auto-reset event, set by the capture thread and by Ctrl+C or Ctrl+Break.
#include <windows.h>

#include <atomic>

#include "tools/nec_decode/wake_and_stop.h"

namespace nec::tool {

struct WakeAndStop::Impl {
    HANDLE event = nullptr;
    std::atomic<bool> stop{false};

    // The console handler runs on a thread the system creates, so it may set and signal
    // freely; it finds the one live object here.
    static inline std::atomic<Impl*> s_self{nullptr};

    static BOOL WINAPI OnConsoleCtrl(DWORD /*type*/) {
        if (Impl* self = s_self.load()) {
            self->stop.store(true);
            ::SetEvent(self->event);
            return TRUE;
        }
        return FALSE;
    }
};

WakeAndStop::WakeAndStop() : impl_(std::make_unique<Impl>()) {
    impl_->event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Impl::s_self.store(impl_.get());
    ::SetConsoleCtrlHandler(&Impl::OnConsoleCtrl, TRUE);
}

WakeAndStop::~WakeAndStop() {
    ::SetConsoleCtrlHandler(&Impl::OnConsoleCtrl, FALSE);
    Impl::s_self.store(nullptr);
    if (impl_->event != nullptr) {
        ::CloseHandle(impl_->event);
    }
}

bool WakeAndStop::Ok() const {
    return impl_->event != nullptr;
}

void WakeAndStop::Wake() {
    ::SetEvent(impl_->event);
}

bool WakeAndStop::Wait() {
    ::WaitForSingleObject(impl_->event, INFINITE);
    return impl_->stop.load();
}

}  // namespace nec::tool
