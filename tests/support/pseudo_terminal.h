// Linux only: throw-away stand-ins for /dev. Pseudo-terminals (real ttys without modem lines)
// reachable through links in a temporary folder (temp_dir.h), so the opener never meets a real
// serial port.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nec::test {

// A pseudo-terminal pair; the test holds the master so the slave can be opened.
class PseudoTerminal {
  public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    [[nodiscard]] bool ok() const { return !slave_.empty(); }
    [[nodiscard]] const std::string& SlavePath() const { return slave_; }
    // Makes `link` a symbolic link to the slave; false if that failed.
    [[nodiscard]] bool LinkAs(const std::string& link) const;

  private:
    int master_ = -1;
    std::string slave_;
};

// This process's descriptors whose target (after following links) is `path`.
std::vector<int> DescriptorsOn(const std::string& path);
std::size_t OpenDescriptorCount();

}  // namespace nec::test
