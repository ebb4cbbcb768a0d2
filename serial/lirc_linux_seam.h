// Internal to the kernel IR back end and its tests. Its two ioctls go through these pointers so
// a test can make a pseudo-terminal (which carries the 32-bit words unchanged in raw mode)
// answer like a receiver; no kernel IR device can be created here. Swap them only while no
// kernel IR device is being opened.
#pragma once

#include <cstdint>

namespace nec::serial::detail {

struct LircIoctls {
    // ioctl(fd, LIRC_GET_FEATURES, features): 0 on success, else -1 with errno set (ENOTTY
    // from anything that is not a kernel IR device).
    int (*getFeatures)(int fd, std::uint32_t* features);
    // ioctl(fd, LIRC_SET_REC_MODE, &mode): 0 on success, else -1 with errno set.
    int (*setReceiveMode)(int fd, std::uint32_t mode);
};

// The real ioctls unless a test has replaced them.
extern LircIoctls g_lircIoctls;

// What g_lircIoctls holds by default, so a test can restore it.
LircIoctls SystemLircIoctls();

}  // namespace nec::serial::detail
