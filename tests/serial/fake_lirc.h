// Linux only: kernel IR receivers for the tests, none of which can be created here. Each is a
// pseudo-terminal in raw mode, which carries the 32-bit mode2 words unchanged from its master
// (the test, standing for the kernel) to its slave (what the back end opens); the two LIRC
// ioctls are answered for it through the back end's seam, from its device number, as the
// kernel's lirc_dev answers them for a raw, a scancode-only or a transmit-only device. Any
// other descriptor gets ENOTTY, as a tty would. The words follow today's kernel: after a
// timeout word, the space that comes with the next pulse holds the time since the timeout.
#pragma once

#include <fcntl.h>
#include <linux/lirc.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "serial/lirc_linux_seam.h"

namespace nec::test {

inline constexpr std::uint32_t kRawReceiver = LIRC_CAN_REC_MODE2 | LIRC_CAN_GET_REC_RESOLUTION;
inline constexpr std::uint32_t kScancodeReceiver = LIRC_CAN_REC_SCANCODE;
inline constexpr std::uint32_t kTransmitter = LIRC_CAN_SEND_PULSE | LIRC_CAN_SET_SEND_CARRIER;

class FakeReceiver {
  public:
    explicit FakeReceiver(std::uint32_t features = kRawReceiver) : features_(features) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            return;
        }
        std::array<char, 128> name{};
        termios raw{};
        struct stat st {};
        // Raw mode set through the master applies to the slave: no echo, no line editing, no
        // byte changed or taken as a signal or flow control.
        if (::ptsname_r(master_, name.data(), name.size()) != 0 ||
            ::tcgetattr(master_, &raw) != 0) {
            return;
        }
        ::cfmakeraw(&raw);
        if (::tcsetattr(master_, TCSANOW, &raw) != 0 || ::stat(name.data(), &st) != 0) {
            return;
        }
        slave_ = name.data();
        number_ = st.st_rdev;
    }
    ~FakeReceiver() { Unplug(); }
    FakeReceiver(const FakeReceiver&) = delete;
    FakeReceiver& operator=(const FakeReceiver&) = delete;

    [[nodiscard]] bool ok() const { return !slave_.empty(); }
    [[nodiscard]] const std::string& SlavePath() const { return slave_; }
    [[nodiscard]] dev_t Number() const { return number_; }
    // "136:5", as sysfs writes it.
    [[nodiscard]] std::string NumberText() const {
        return std::to_string(major(number_)) + ":" + std::to_string(minor(number_));
    }
    [[nodiscard]] std::uint32_t Features() const { return features_; }

    // The words as the kernel queues them, handed over `chunk` bytes per write (a chunk that
    // is no multiple of four splits words, which the kernel never does but the reader must
    // survive). Blocks while the slave's buffer is full.
    [[nodiscard]] bool Write(const std::vector<std::uint32_t>& words,
                             std::size_t chunk = SIZE_MAX) const {
        std::vector<char> bytes(words.size() * sizeof(std::uint32_t));
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return WriteBytes(bytes, chunk);
    }
    [[nodiscard]] bool WriteBytes(const std::vector<char>& bytes,
                                  std::size_t chunk = SIZE_MAX) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t n = std::min({chunk, bytes.size() - done, std::size_t{4096}});
            const ssize_t wrote = ::write(master_, bytes.data() + done, n);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(wrote);
        }
        return true;
    }

    // Closing the master hangs the slave up: its reads end and poll reports POLLHUP, as for
    // a receiver pulled out of its USB port. Unread words are lost with it.
    void Unplug() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

  private:
    std::uint32_t features_;
    int master_ = -1;
    std::string slave_;
    dev_t number_ = 0;
};

// Installs the receivers' answers behind the back end's LIRC ioctls for as long as it lives.
// One at a time, created and destroyed while no kernel IR device is being opened.
class FakeLircSeam {
  public:
    FakeLircSeam()
        : saved_(serial::detail::g_lircIoctls), savedRelease_(serial::detail::g_kernelRelease) {
        Current() = this;
        serial::detail::g_lircIoctls = {GetFeatures, SetReceiveMode, Read};
        serial::detail::g_kernelRelease = [] { return Current()->release_; };
    }
    ~FakeLircSeam() {
        serial::detail::g_lircIoctls = saved_;
        serial::detail::g_kernelRelease = savedRelease_;
        Current() = nullptr;
    }
    FakeLircSeam(const FakeLircSeam&) = delete;
    FakeLircSeam& operator=(const FakeLircSeam&) = delete;

    void Add(const FakeReceiver& receiver) { receivers_.push_back(&receiver); }
    // The next LIRC_SET_REC_MODE fails with this errno (0: none do).
    void FailSetMode(int code) { failSetMode_ = code; }
    // The next `count` reads of words fail with EAGAIN though poll() reported them, as when
    // another reader of the device took them first.
    void ReadsFindNothing(int count) { emptyReads_ = count; }
    // The release the opener is told the running kernel has; today's kind unless set.
    void RunningKernel(std::string release) { release_ = std::move(release); }

    int modeSets = 0;
    std::uint32_t lastMode = 0;

  private:
    static FakeLircSeam*& Current() {
        static FakeLircSeam* current = nullptr;
        return current;
    }

    static const FakeReceiver* Find(int fd) {
        struct stat st {};
        if (Current() == nullptr || ::fstat(fd, &st) != 0) {
            return nullptr;
        }
        for (const FakeReceiver* r : Current()->receivers_) {
            if (r->Number() == st.st_rdev) {
                return r;
            }
        }
        return nullptr;
    }

    static int Fail(int code) {
        errno = code;
        return -1;
    }

    static int GetFeatures(int fd, std::uint32_t* features) {
        const FakeReceiver* r = Find(fd);
        if (r == nullptr) {
            return Fail(ENOTTY);
        }
        *features = r->Features();
        return 0;
    }

    static ssize_t Read(int fd, void* buffer, std::size_t size) {
        if (Current() != nullptr && Current()->emptyReads_.load() > 0) {
            --Current()->emptyReads_;
            errno = EAGAIN;
            return -1;
        }
        return ::read(fd, buffer, size);
    }

    // As lirc_dev: a transmitter has no receive mode, a scancode device only scancodes.
    static int SetReceiveMode(int fd, std::uint32_t mode) {
        const FakeReceiver* r = Find(fd);
        if (r == nullptr || (r->Features() & LIRC_CAN_REC_MASK) == 0) {
            return Fail(ENOTTY);
        }
        FakeLircSeam& seam = *Current();
        ++seam.modeSets;
        if (seam.failSetMode_ != 0) {
            return Fail(seam.failSetMode_);
        }
        const bool can = mode == LIRC_MODE_MODE2 ? (r->Features() & LIRC_CAN_REC_MODE2) != 0
                                                 : mode == LIRC_MODE_SCANCODE;
        if (!can) {
            return Fail(EINVAL);
        }
        seam.lastMode = mode;
        return 0;
    }

    serial::detail::LircIoctls saved_;
    std::string (*savedRelease_)();
    std::string release_ = "6.1.0-18-amd64";
    std::vector<const FakeReceiver*> receivers_;
    int failSetMode_ = 0;
    std::atomic<int> emptyReads_{0};  // the capture thread reads it
};

// mode2 words.
inline std::uint32_t Pulse(std::uint32_t us) {
    return LIRC_PULSE(us);
}
inline std::uint32_t Space(std::uint32_t us) {
    return LIRC_SPACE(us);
}
inline std::uint32_t Timeout(std::uint32_t us) {
    return LIRC_TIMEOUT(us);
}
inline std::uint32_t Carrier(std::uint32_t hz) {
    return LIRC_FREQUENCY(hz);
}
inline std::uint32_t Overflow() {
    return LIRC_OVERFLOW(LIRC_VALUE_MASK);
}

}  // namespace nec::test
