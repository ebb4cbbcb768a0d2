// Linux: the kernel's lists of tty and IR devices in sysfs stand in for the registry's serial
// key. Listing reads sysfs attributes only and never opens a device node (libserialport and
// Qt open 8250 ports to weed out phantom ones): the probe that follows is the only open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/discovery.h"
#include "serial/posix_device.h"

namespace nec::serial {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

std::vector<std::string> SplitWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) {
            ++pos;
        }
        std::size_t end = pos;
        while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])) == 0) {
            ++end;
        }
        if (end > pos) {
            words.emplace_back(text.substr(pos, end - pos));
        }
        pos = end;
    }
    return words;
}

// serial_core ports (the 8250 family among them) exist for every slot the driver was built
// with; type 0 (PORT_UNKNOWN) says no UART answered at that address.
bool IsPhantomUart(int classFd, const std::string& name) {
    const std::optional<std::string> type = posix::ReadSmallFile(classFd, name + "/type");
    if (!type) {
        return false;
    }
    const std::vector<std::string> words = SplitWords(*type);
    if (words.size() != 1) {
        return false;
    }
    const std::string& word = words.front();
    int value = -1;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size() && value == 0;
}

// The serial ports, then the kernel IR devices (lircN). Whether a receiver gives timings at
// all is a question for its driver, so the probe's open finds that out, not the listing.
class SysfsTtySource final : public DeviceSource {
  public:
    explicit SysfsTtySource(const SystemRoots& roots)
        : classPath_(roots.sys + "/class/tty"), lircPath_(roots.sys + "/class/lirc") {}

    bool Open() override {
        dir_.reset(opendir(classPath_.c_str()));
        if (!dir_) {
            return false;
        }
        // The system console (often ttyS0) must never be probed: opening it may reset
        // the line or take it from the kernel.
        const std::optional<std::string> active =
            posix::ReadSmallFile(dirfd(dir_.get()), "console/active");
        consoles_ = active ? SplitWords(*active) : std::vector<std::string>{};
        // Missing unless rc-core is loaded: then there are simply none.
        lircDir_.reset(opendir(lircPath_.c_str()));
        return true;
    }

    EnumStatus Next(std::string& name) override {
        if (!dir_) {
            return EnumStatus::Error;
        }
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(dir_.get());
            if (entry == nullptr) {
                if (errno != 0) {
                    return EnumStatus::Error;
                }
                return NextKernelIr(name);
            }
            const std::string candidate = entry->d_name;
            if (IsSerialDevice(candidate)) {
                name = candidate;
                return EnumStatus::Value;
            }
        }
    }

    void Close() override {
        dir_.reset();
        lircDir_.reset();
    }

  private:
    [[nodiscard]] bool IsSerialDevice(const std::string& name) const {
        if (name == "." || name == "..") {
            return false;
        }
        for (const std::string& console : consoles_) {
            if (console == name) {
                return false;
            }
        }
        // Virtual terminals, ptmx, console and the like have no backing device.
        struct stat link {};
        const int classFd = dirfd(dir_.get());
        if (fstatat(classFd, (name + "/device").c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
            return false;
        }
        return !IsPhantomUart(classFd, name);
    }

    EnumStatus NextKernelIr(std::string& name) {
        if (!lircDir_) {
            return EnumStatus::NoMoreItems;
        }
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(lircDir_.get());
            if (entry == nullptr) {
                return errno == 0 ? EnumStatus::NoMoreItems : EnumStatus::Error;
            }
            const std::string candidate = entry->d_name;
            if (candidate != "." && candidate != "..") {
                name = candidate;
                return EnumStatus::Value;
            }
        }
    }

    std::string classPath_;
    std::string lircPath_;
    DirPtr dir_;
    DirPtr lircDir_;
    std::vector<std::string> consoles_;
};

std::string FoldCase(const std::string& text) {
    std::string folded = text;
    for (char& c : folded) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

}  // namespace

std::unique_ptr<DeviceSource> MakeSystemDeviceSource(const SystemRoots& roots) {
    return std::make_unique<SysfsTtySource>(roots);
}

// strcoll follows LC_COLLATE: in the C locale a plain byte order, which already gives
// ttyS1 < ttyS10 < ttyS2.
bool PortNameLess(const std::string& a, const std::string& b) {
    return std::strcoll(FoldCase(a).c_str(), FoldCase(b).c_str()) < 0;
}

}  // namespace nec::serial
