// Linux: an eventfd the capture thread writes, and a signalfd for SIGINT, SIGTERM and SIGHUP
// (a closed terminal or a dropped connection stops as cleanly as Ctrl+C).
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "tools/nec_decode/wake_and_stop.h"

namespace nec::tool {

// The signals are blocked before the capture thread exists, so it inherits the mask and only
// the signalfd ever sees them.
struct WakeAndStop::Impl {
    sigset_t stopSignals{};
    sigset_t savedMask{};
    struct sigaction savedPipe {};
    int signalFd = -1;
    int wakeFd = -1;
    bool stop = false;
};

WakeAndStop::WakeAndStop() : impl_(std::make_unique<Impl>()) {
    sigemptyset(&impl_->stopSignals);
    sigaddset(&impl_->stopSignals, SIGINT);
    sigaddset(&impl_->stopSignals, SIGTERM);
    sigaddset(&impl_->stopSignals, SIGHUP);
    // A closed standard output (`... | head`) must fail the write, not kill the process with
    // the recording half written.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &impl_->savedPipe);
    ::pthread_sigmask(SIG_BLOCK, &impl_->stopSignals, &impl_->savedMask);
    impl_->signalFd = ::signalfd(-1, &impl_->stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

WakeAndStop::~WakeAndStop() {
    if (impl_->signalFd >= 0) {
        // Take any stop signal still pending, so restoring the mask does not deliver it.
        signalfd_siginfo info{};
        while (::read(impl_->signalFd, &info, sizeof info) == sizeof info) {
        }
        ::close(impl_->signalFd);
    }
    if (impl_->wakeFd >= 0) {
        ::close(impl_->wakeFd);
    }
    ::pthread_sigmask(SIG_SETMASK, &impl_->savedMask, nullptr);
    ::sigaction(SIGPIPE, &impl_->savedPipe, nullptr);
}

bool WakeAndStop::Ok() const {
    return impl_->signalFd >= 0 && impl_->wakeFd >= 0;
}

// A non-blocking write.
void WakeAndStop::Wake() {
    const std::uint64_t one = 1;
    (void)!::write(impl_->wakeFd, &one, sizeof one);
}

bool WakeAndStop::Wait() {
    std::array<pollfd, 2> fds{pollfd{impl_->wakeFd, POLLIN, 0}, pollfd{impl_->signalFd, POLLIN, 0}};
    while (::poll(fds.data(), fds.size(), -1) < 0 && errno == EINTR) {
    }
    if ((fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)!::read(impl_->wakeFd, &count, sizeof count);
    }
    if ((fds[1].revents & POLLIN) != 0) {
        signalfd_siginfo info{};
        if (::read(impl_->signalFd, &info, sizeof info) == sizeof info) {
            impl_->stop = true;
        }
    }
    return impl_->stop;
}

}  // namespace nec::tool
