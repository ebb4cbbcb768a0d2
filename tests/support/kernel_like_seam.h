// Linux only: puts a KernelLikeLine behind the Linux back end's modem ioctls for as long as it
// lives, so the real back end, opened on a pseudo-terminal, captures from it.
#pragma once

#include "serial/port_linux_seam.h"
#include "tests/support/fake_line.h"

namespace nec::test {

// One at a time, created and destroyed while no port is in use. A wait that the script ends
// with ScriptEnd::Block blocks in a real syscall that only a signal (InterruptWait's) ends.
class KernelLikeSeam {
  public:
    explicit KernelLikeSeam(KernelLikeLine& line);
    ~KernelLikeSeam();
    KernelLikeSeam(const KernelLikeSeam&) = delete;
    KernelLikeSeam& operator=(const KernelLikeSeam&) = delete;

  private:
    serial::detail::ModemIoctls saved_;
};

}  // namespace nec::test
