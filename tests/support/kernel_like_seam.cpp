#include "tests/support/kernel_like_seam.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace nec::test {
namespace {

using serial::kMsCtsOn;
using serial::kMsDsrOn;
using serial::kMsRingOn;
using serial::kMsRlsdOn;

KernelLikeLine* g_line = nullptr;

std::uint32_t FromTiocm(int lines) {
    const auto bits = static_cast<unsigned>(lines);
    return ((bits & TIOCM_CTS) != 0U ? kMsCtsOn : 0U) | ((bits & TIOCM_DSR) != 0U ? kMsDsrOn : 0U) |
           ((bits & TIOCM_RI) != 0U ? kMsRingOn : 0U) | ((bits & TIOCM_CD) != 0U ? kMsRlsdOn : 0U);
}

int ToTiocm(std::uint32_t status) {
    return ((status & kMsCtsOn) != 0U ? TIOCM_CTS : 0) |
           ((status & kMsDsrOn) != 0U ? TIOCM_DSR : 0) |
           ((status & kMsRingOn) != 0U ? TIOCM_RI : 0) |
           ((status & kMsRlsdOn) != 0U ? TIOCM_CD : 0);
}

int Fail(int code) {
    errno = code;
    return -1;
}

int WaitForChange(int /*fd*/, int lines) {
    switch (g_line->WaitForChange(FromTiocm(lines))) {
        case KernelLikeLine::Wake::Changed:
            return 0;
        case KernelLikeLine::Wake::Interrupted:
            return Fail(EINTR);
        case KernelLikeLine::Wake::Failed:
            return Fail(EIO);
        case KernelLikeLine::Wake::Block:
            break;
    }
    ::pause();  // returns once a handled signal arrives
    return Fail(EINTR);
}

int GetLines(int /*fd*/, int* lines) {
    std::uint32_t status = 0;
    if (!g_line->ReadLines(status)) {
        return Fail(EIO);
    }
    *lines = ToTiocm(status);
    return 0;
}

int GetCounts(int /*fd*/, serial_icounter_struct* counts) {
    LineCounts c;
    if (const int code = g_line->ReadCounts(c); code != 0) {
        return Fail(code);
    }
    *counts = {};
    counts->cts = c.cts;
    counts->dsr = c.dsr;
    counts->rng = c.ring;
    counts->dcd = c.rlsd;
    return 0;
}

}  // namespace

KernelLikeSeam::KernelLikeSeam(KernelLikeLine& line) : saved_(serial::detail::g_modemIoctls) {
    g_line = &line;
    serial::detail::g_modemIoctls = {WaitForChange, GetLines, GetCounts};
}

KernelLikeSeam::~KernelLikeSeam() {
    serial::detail::g_modemIoctls = saved_;
    g_line = nullptr;
}

}  // namespace nec::test
