// The Windows port back end on the real kernel32, under Wine: open errors, what a port
// without modem lines does, the cancellation that ends a blocked synchronous call, the
// counter and the priorities.
#include <gtest/gtest.h>
#include <windows.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

#include "serial/port.h"
#include "tests/windows/win_test_support.h"

namespace nec::serial {
namespace {

using wintest::HandleSnapshot;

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
    const auto opener = MakeSystemPortOpener();
    OpenResult result = opener->Open("COM4");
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
    const auto opener = MakeSystemPortOpener();
    OpenResult result = opener->Open("COM4");
    ASSERT_NE(result.port, nullptr);
    result.port->InterruptWait();  // before any thread is known
    result.port->SetCtsMask(kEvCts);
    result.port->InterruptWait();  // the thread is known but not blocked
    std::uint32_t events = 0;
    EXPECT_EQ(result.port->WaitForCtsChange(events), WaitResult::Failed);
}

// Under Wine no wait on a port ever blocks, so the way Stop ends a pending WaitCommEvent is
// shown on another synchronous call that does: a read from a pipe nobody writes to. The
// thread handle is made the way the port makes it, and the cancel is repeated until the
// thread has left, as Stop does.
TEST(WinCancellation, CancelSynchronousIoEndsABlockedRead) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    const HandleSnapshot before = HandleSnapshot::Take();

    std::atomic<HANDLE> reader{nullptr};
    std::atomic<bool> exited{false};
    BOOL readResult = TRUE;
    DWORD readError = 0;
    std::thread thread([&] {
        HANDLE self = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                        THREAD_TERMINATE, FALSE, 0);
        reader.store(self);
        char byte = 0;
        DWORD got = 0;
        readResult = ReadFile(readEnd, &byte, 1, &got, nullptr);
        readError = GetLastError();
        exited.store(true);
    });
    while (reader.load() == nullptr) {
        std::this_thread::yield();
    }
    // Let it block for a while first: the read must not end by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(exited.load());

    int cancels = 0;
    while (!exited.load()) {
        CancelSynchronousIo(reader.load());
        ++cancels;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_LT(cancels, 5000) << "the read was never cancelled";
    }
    thread.join();
    EXPECT_FALSE(readResult);
    EXPECT_EQ(readError, static_cast<DWORD>(ERROR_OPERATION_ABORTED));

    CloseHandle(reader.load());
    EXPECT_EQ(HandleSnapshot::Take(), before);
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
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
