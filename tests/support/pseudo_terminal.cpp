#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>

namespace nec::test {

namespace fs = std::filesystem;

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return;
    }
    std::array<char, 128> name{};
    if (::ptsname_r(master_, name.data(), name.size()) == 0) {
        slave_ = name.data();
    }
}

PseudoTerminal::~PseudoTerminal() {
    if (master_ >= 0) {
        ::close(master_);
    }
}

bool PseudoTerminal::LinkAs(const std::string& link) const {
    return ok() && ::symlink(slave_.c_str(), link.c_str()) == 0;
}

std::vector<int> DescriptorsOn(const std::string& path) {
    std::error_code error;
    const fs::path wanted = fs::canonical(path, error);
    std::vector<int> found;
    if (error) {
        return found;
    }
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target == wanted) {
            found.push_back(std::atoi(entry.path().filename().c_str()));
        }
    }
    return found;
}

std::size_t OpenDescriptorCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

}  // namespace nec::test
