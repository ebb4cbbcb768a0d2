#include <chrono>
#include <thread>

#include "decoder/output.h"

namespace nec {

void SystemSleeper::SleepMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace nec
