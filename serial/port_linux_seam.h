// Internal to the Linux back end and its tests. The modem-line ioctls go through these
// pointers so a test can stand in for a device that holds TIOCMIWAIT pending, which no device
// a test may open (a pseudo-terminal) can do. Swap them only while no port is in use.
#pragma once

#include <linux/serial.h>

namespace nec::serial::detail {

struct ModemIoctls {
    // ioctl(fd, TIOCMIWAIT, lines): 0 when one of the lines changed, else -1 with errno set.
    int (*waitForChange)(int fd, int lines);
    // ioctl(fd, TIOCMGET, lines): 0 on success, else -1 with errno set.
    int (*getLines)(int fd, int* lines);
    // ioctl(fd, TIOCGICOUNT, counts): 0 on success, else -1 with errno set (ENOTTY or EINVAL
    // from a driver that keeps no counters).
    int (*getCounts)(int fd, serial_icounter_struct* counts);
};

// The real ioctls unless a test has replaced them.
extern ModemIoctls g_modemIoctls;

// What g_modemIoctls holds by default, so a test can restore or delegate to it.
ModemIoctls SystemModemIoctls();

}  // namespace nec::serial::detail
