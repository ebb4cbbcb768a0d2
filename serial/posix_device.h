// Internal to the Linux back ends (serial ports, kernel IR receivers), port discovery and
// nec-decode's input: what they share about device nodes and descriptors, written once so
// the two back ends cannot drift apart in how a name is resolved, how a failed open is
// reported, or how a descriptor is closed.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "serial/port.h"

namespace nec::serial::posix {

// Owns one descriptor and closes it once, on every way out.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    // Hands the descriptor over; this object no longer closes it.
    int release() { return std::exchange(fd_, -1); }
    // Closes what is held (an flock taken on it goes with it) and holds `fd` instead.
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Where a port name leads: a bare name ("ttyUSB0", "lirc0") inside `devRoot`, or an absolute
// path ("/dev/serial/by-id/...", a link to the device), taken as it is. Nothing for anything
// else: "." and "..", a relative path with a folder in it (which would depend on the working
// directory), an empty name, a name with a NUL in it.
std::optional<std::string> DevicePath(const std::string& devRoot, const std::string& name);

// Opens a device node without waiting for a carrier, without becoming its controlling
// terminal and without leaking into programs started later.
Descriptor OpenDevice(const std::string& path, int accessMode);

// Whether the open descriptor is a character device (checked on the descriptor, so a link
// swapped after the name was looked at changes nothing).
bool IsCharacterDevice(int fd);

// Takes this program's exclusive lock; false only when another descriptor holds it (a file
// system without locks is no reason to refuse the device).
bool LockExclusive(int fd);

// The kind of a failed open, from its errno.
OpenError OpenErrorOf(int code);

// The group that owns `path`, which the user would have to join: its name, its number when it
// has none, empty when even that is unknown.
std::string OwningGroup(const std::string& path);

// A failed open of `path` with errno `code`, naming the owning group when rights are missing.
OpenResult OpenFailure(int code, const std::string& path);

// A small file (a sysfs attribute: at most a page) relative to `dirFd`; nothing when it cannot
// be read.
std::optional<std::string> ReadSmallFile(int dirFd, const std::string& path);

}  // namespace nec::serial::posix
