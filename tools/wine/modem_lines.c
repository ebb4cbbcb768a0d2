/*
 * A test seam for Wine's serial code, loaded into the Windows program with LD_PRELOAD by
 * wine-run for a "modem" port link. A pseudo-terminal has no modem lines, so Wine's
 * GetCommModemStatus and WaitCommEvent fail on it at once; for the one terminal named by
 * NEC_WINE_MODEM this answers the two ioctls Wine asks them with (TIOCMGET, TIOCGICOUNT) as a
 * port whose receiver sees nothing would: CTS and DSR on, no line ever changing. A capture
 * started on it waits, as on a real port, until it is stopped.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

typedef int (*IoctlFn)(int, unsigned long, ...);

static int IsTheModem(int fd) {
    const char* path = getenv("NEC_WINE_MODEM");
    struct stat opened;
    struct stat named;
    if (path == NULL || fstat(fd, &opened) != 0 || stat(path, &named) != 0) {
        return 0;
    }
    return S_ISCHR(opened.st_mode) && opened.st_rdev == named.st_rdev;
}

int ioctl(int fd, unsigned long request, ...) {
    static IoctlFn next;
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (next == NULL) {
        next = (IoctlFn)dlsym(RTLD_NEXT, "ioctl");
    }
    if (request == TIOCMGET && IsTheModem(fd)) {
        *(int*)arg = TIOCM_CTS | TIOCM_DSR;
        return 0;
    }
    if (request == TIOCGICOUNT && IsTheModem(fd)) {
        memset(arg, 0, sizeof(struct serial_icounter_struct));
        return 0;
    }
    return next(fd, request, arg);
}
