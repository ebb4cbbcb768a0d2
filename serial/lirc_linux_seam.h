// Internal to the kernel IR back end and its tests. Its two ioctls (and its read) go through these
// pointers so a test can make a pseudo-terminal (which carries the 32-bit words unchanged in raw
// mode) answer like a receiver; no kernel IR device can be created here. Swap them only while no
// kernel IR device is being opened.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nec::serial::detail {

struct LircIoctls {
    // ioctl(fd, LIRC_GET_FEATURES, features): 0 on success, else -1 with errno set (ENOTTY
    // from anything that is not a kernel IR device).
    int (*getFeatures)(int fd, std::uint32_t* features);
    // ioctl(fd, LIRC_SET_REC_MODE, &mode): 0 on success, else -1 with errno set.
    int (*setReceiveMode)(int fd, std::uint32_t mode);
    // read(fd, buffer, size) of the words, after poll() reported them.
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
};

// The real ioctls unless a test has replaced them.
extern LircIoctls g_lircIoctls;

// What g_lircIoctls holds by default, so a test can restore it.
LircIoctls SystemLircIoctls();

// The running kernel's release as uname gives it ("6.1.0-18-amd64"), asked at every open; a
// test names the kernel it stands for.
extern std::string (*g_kernelRelease)();
std::string SystemKernelRelease();

// After a timeout word, the space the kernel sends with the next pulse holds the whole idle
// gap up to 5.17 and only the time since the timeout from 5.18 on ("media: lirc: simplify gap
// calculation"). A release that cannot be read is taken as today's.
bool SpaceAfterTimeoutIsWholeGap(std::string_view release);

}  // namespace nec::serial::detail
