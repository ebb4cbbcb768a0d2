// The Windows port back end on the real kernel32, under Wine: open errors, what a port
// without modem lines does, the interruption that ends a pending wait on one with them, the
// counter and the priorities.
#include <gtest/gtest.h>
#include <windows.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "serial/port.h"
#include "tests/windows/win_test_support.h"

namespace nec::serial {
namespace {

using wintest::HandleSnapshot;

// `name` opened as the capture opens it.
OpenResult OpenSystemPort(const char* name) {
    return MakeSystemPortOpener()->Open(name);
}

struct OpenCase {
    const char* name;
    OpenError error;
    int systemCode;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenErrorTest : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenErrorTest, MapsTheOpenResult) {
    NEC_REQUIRE_HARNESS_LINKS();
    const OpenCase& c = GetParam();
    const auto opener = MakeSystemPortOpener();
    const OpenResult result = opener->Open(c.name);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.systemCode, c.systemCode);
    EXPECT_EQ(result.port != nullptr, c.error == OpenError::None);
}

INSTANTIATE_TEST_SUITE_P(
    HarnessLinks, OpenErrorTest,
    testing::Values(OpenCase{"COM3", OpenError::NotFound, ERROR_FILE_NOT_FOUND},   // missing path
                    OpenCase{"COM77", OpenError::NotFound, ERROR_FILE_NOT_FOUND},  // no link
                    OpenCase{"COM4", OpenError::None, 0},    // pseudo-terminal
                    OpenCase{"COM10", OpenError::None, 0}),  // two digits need the \\.\ prefix
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST(WinPortOpen, SecondExclusiveOpenOfAnOpenFileIsASharingViolation) {
    NEC_REQUIRE_HARNESS_LINKS();
    // Wine enforces share mode 0 on the file behind COM5, not on serial devices: this is the
    // only way code 32 can be produced here.
    const auto opener = MakeSystemPortOpener();
    const OpenResult first = opener->Open("COM5");
    ASSERT_NE(first.port, nullptr);
    const OpenResult second = opener->Open("COM5");
    EXPECT_EQ(second.port, nullptr);
    EXPECT_EQ(second.error, OpenError::SharingViolation);
    EXPECT_EQ(second.systemCode, ERROR_SHARING_VIOLATION);
}

TEST(WinPortOpen, OpenAndCloseCyclesLeaveNoHandle) {
    NEC_REQUIRE_HARNESS_LINKS();
    const auto opener = MakeSystemPortOpener();
    const HandleSnapshot before = HandleSnapshot::Take();
    for (int i = 0; i < 20; ++i) {
        OpenResult result = opener->Open(i % 2 == 0 ? "COM4" : "COM3");
        if (result.port) {
            // The capture thread's first call also keeps a handle to that thread.
            result.port->SetCtsMask(kEvCts);
        }
    }
    EXPECT_EQ(HandleSnapshot::Take(), before);
}

// A pseudo-terminal has no modem lines: the status read and the wait fail at once (Wine
// reports ERROR_NOT_SUPPORTED) instead of blocking.
TEST(WinPortPty, StatusAndWaitFailAtOnce) {
    NEC_REQUIRE_HARNESS_LINKS();
    OpenResult result = OpenSystemPort("COM4");
    ASSERT_NE(result.port, nullptr);
    Port& port = *result.port;

    port.SetCtsMask(kEvCts);
    std::uint32_t status = 0xDEAD;
    EXPECT_FALSE(port.ReadModemStatus(status));
    EXPECT_EQ(status, 0xDEADu) << "a failed read leaves the word alone";

    const auto start = std::chrono::steady_clock::now();
    std::uint32_t events = 0;
    EXPECT_EQ(port.WaitForCtsChange(events), WaitResult::Failed);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(WinPortPty, InterruptWithoutAPendingWaitIsHarmless) {
    NEC_REQUIRE_HARNESS_LINKS();
    OpenResult result = OpenSystemPort("COM4");
    ASSERT_NE(result.port, nullptr);
    result.port->InterruptWait();  // before any thread is known
    result.port->SetCtsMask(kEvCts);
    result.port->InterruptWait();  // the thread is known but not blocked
    std::uint32_t events = 0;
    EXPECT_EQ(result.port->WaitForCtsChange(events), WaitResult::Failed);
}

// COM6 is the harness's modem link: CTS stays on, so a wait on it blocks as on a real port
// whose receiver sees nothing, until it is interrupted.

// One wait on its own thread, interrupted `delay` after it was started (so the interruption
// lands before, while and after the wait is set up), or just before it was started when
// `delay` is negative; how long the interruption took to end it.
struct InterruptedWait {
    bool returnedEarly = false;  // before it was interrupted
    bool returned = false;
    WaitResult result = WaitResult::Failed;
    std::chrono::duration<double, std::milli> took{};
};

// Gives up after `limit` rather than hang: the thread is then left behind with the port,
// which the caller must leak.
InterruptedWait InterruptAfter(Port& port, std::chrono::microseconds delay,
                               std::chrono::seconds limit = std::chrono::seconds(10)) {
    const bool before = delay.count() < 0;
    auto start = std::chrono::steady_clock::now();
    if (before) {
        port.InterruptWait();
    }
    auto done = std::make_shared<std::promise<WaitResult>>();
    std::future<WaitResult> finished = done->get_future();
    std::thread waiter([&port, done] {
        std::uint32_t events = 0;
        done->set_value(port.WaitForCtsChange(events));
    });
    InterruptedWait outcome;
    if (!before) {
        std::this_thread::sleep_for(delay);
        outcome.returnedEarly =
            finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        start = std::chrono::steady_clock::now();
        port.InterruptWait();
    }
    outcome.returned = finished.wait_for(limit) == std::future_status::ready;
    outcome.took = std::chrono::steady_clock::now() - start;
    if (!outcome.returned) {
        waiter.detach();
        return outcome;
    }
    waiter.join();
    outcome.result = finished.get();
    return outcome;
}

TEST(WinPortModem, InterruptionEndsTheWaitAndIsNeverLost) {
    NEC_REQUIRE_MODEM_LINK();
    OpenResult result = OpenSystemPort("COM6");
    ASSERT_NE(result.port, nullptr);
    Port& port = *result.port;
    ASSERT_TRUE(port.SetCtsMask(kEvCts));
    std::uint32_t status = 0;
    ASSERT_TRUE(port.ReadModemStatus(status));
    EXPECT_EQ(status & kMsCtsOn, kMsCtsOn);

    // An interruption before the wait begins ends that wait at once. A wait that nothing
    // ends blocks; an interruption ends it, and the next wait blocks again (its event mask is
    // whole again after the cancellation).
    for (const auto delay : {-1, 200, 200}) {
        const InterruptedWait waited = InterruptAfter(port, std::chrono::milliseconds(delay));
        if (!waited.returned) {
            (void)result.port.release();  // still waited on by the stuck thread
            FAIL() << "the wait was never ended (interrupted after " << delay << " ms)";
        }
        EXPECT_FALSE(waited.returnedEarly) << delay;
        EXPECT_EQ(waited.result, WaitResult::Interrupted) << delay;
    }
}

// Many interruptions at every moment of the wait, each one ending it promptly. The figures
// are printed, not asserted: the test asserts only that every wait returned at all.
TEST(WinPortModem, ManyInterruptedWaitsAllReturn) {
    NEC_REQUIRE_MODEM_LINK();
    OpenResult result = OpenSystemPort("COM6");
    ASSERT_NE(result.port, nullptr);
    ASSERT_TRUE(result.port->SetCtsMask(kEvCts));

    constexpr int kCycles = 300;
    std::vector<double> took;
    for (int i = 0; i < kCycles; ++i) {
        // 0 to 3 ms: before the wait is pending, and in Wine's 1.1 ms poll of the line.
        const InterruptedWait waited =
            InterruptAfter(*result.port, std::chrono::microseconds(i % 7 * 500));
        if (!waited.returned) {
            (void)result.port.release();
            FAIL() << "wait " << i << " was never ended";
        }
        EXPECT_EQ(waited.result, WaitResult::Interrupted) << "cycle " << i;
        took.push_back(waited.took.count());
    }
    std::sort(took.begin(), took.end());
    std::printf("%d interrupted waits: median %.3f ms, worst %.3f ms\n", kCycles,
                took[took.size() / 2], took.back());
}

TEST(WinClock, PerformanceCounterRunsForward) {
    Clock& clock = SystemClock();
    EXPECT_GT(clock.Frequency(), 0);
    const std::int64_t first = clock.Now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t second = clock.Now();
    // At least 15 ms worth of ticks, whatever the frequency (Wine: 10 MHz).
    EXPECT_GE(second - first, clock.Frequency() * 15 / 1000);
}

TEST(WinPriority, CaptureThreadIsTimeCritical) {
    std::atomic<bool> release{false};
    std::thread thread([&] {
        while (!release.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    RaiseCaptureThreadPriority(thread);
    const int priority = GetThreadPriority(pthread_gethandle(thread.native_handle()));
    const DWORD priorityClass = GetPriorityClass(GetCurrentProcess());
    release.store(true);
    thread.join();
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);

    EXPECT_EQ(priority, THREAD_PRIORITY_TIME_CRITICAL);
    // Without the right to raise it, Windows gives the high class instead of real-time.
    EXPECT_TRUE(priorityClass == REALTIME_PRIORITY_CLASS || priorityClass == HIGH_PRIORITY_CLASS)
        << priorityClass;
}

}  // namespace
}  // namespace nec::serial
