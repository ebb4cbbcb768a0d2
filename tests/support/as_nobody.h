// Linux only: a check run in a child process that has given up root, for the permission tests
// (a root test process opens every node, whatever its mode).
#pragma once

#include <functional>
#include <optional>

namespace nec::test {

// In a child process: drops root for the user nobody, with no extra groups. False if that
// failed.
[[nodiscard]] bool BecomeNobody();

// Runs `check` in a child process as the user nobody and returns its exit code: the number of
// the check that failed, 0 when all passed; -1 if the child did not exit normally. Nothing
// when that cannot be done here (not root, or the switch to nobody failed).
std::optional<int> ExitCodeAsNobody(const std::function<int()>& check);

}  // namespace nec::test
