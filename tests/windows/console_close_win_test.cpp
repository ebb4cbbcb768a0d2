// nec-decode --port's console handler, called as the system calls it: Ctrl+C and Ctrl+Break
// ask the capture to stop, and closing the console (or logoff, shutdown), after which the
// system ends the process as soon as the handler returns, returns only once the capture has
// stopped and the recording is flushed and closed. The port is a fake line that is slow to
// stop, as a driver may be. Wine cannot close a console or generate its close event, so the
// handler is called directly; Ctrl+C goes through Wine's console once.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/form_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"
#include "tools/nec_decode/console_ctrl_win.h"
#include "tools/nec_decode/live.h"

namespace nec::tool {
namespace {

namespace fs = std::filesystem;
using test::FakeClock;
using test::FakeLine;
using test::FakeOpener;
using test::LinePlayer;

// How long the fake driver takes to end a pending wait once asked.
constexpr auto kSlowStop = std::chrono::milliseconds(300);

// Ends a pending wait only after it has been asked for kSlowStop (Stop asks again and again).
class SlowToStopPort final : public serial::Port {
  public:
    explicit SlowToStopPort(std::unique_ptr<serial::Port> inner) : inner_(std::move(inner)) {}
    bool SetCtsMask(std::uint32_t mask) override { return inner_->SetCtsMask(mask); }
    serial::WaitResult WaitForCtsChange(std::uint32_t& events) override {
        return inner_->WaitForCtsChange(events);
    }
    bool ReadModemStatus(std::uint32_t& status) override { return inner_->ReadModemStatus(status); }
    // The stopping thread only.
    void InterruptWait() override {
        const auto now = std::chrono::steady_clock::now();
        if (!asked_) {
            asked_ = true;
            firstAsked_ = now;
        }
        if (now - firstAsked_ >= kSlowStop) {
            inner_->InterruptWait();
        }
    }

  private:
    std::unique_ptr<serial::Port> inner_;
    bool asked_ = false;
    std::chrono::steady_clock::time_point firstAsked_;
};

class SlowToStopOpener final : public serial::PortOpener {
  public:
    explicit SlowToStopOpener(FakeLine& line) : inner_(line) {}
    serial::OpenResult Open(const std::string& name) override {
        serial::OpenResult result = inner_.Open(name);
        if (result.port) {
            result.port = std::make_unique<SlowToStopPort>(std::move(result.port));
        }
        return result;
    }

  private:
    FakeOpener inner_;
};

// Every change of the line ends a period: the leader, 32 bits and the closing mark are 34
// marks, two changes each.
constexpr std::size_t kRecordedPeriods = 68;

std::vector<std::string> LinesOf(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Nobody else has the file open: the exclusive open succeeds.
bool Closed(const fs::path& path) {
    HANDLE handle = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(handle);
    return true;
}

// Temporary files for a run: its output streams and its recording.
class LiveRunTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(out_.file, nullptr);
        ASSERT_NE(err_.file, nullptr);
    }

    // nec-decode --port on a thread, over a line that is slow to stop, recording.
    class Run {
      public:
        Run(const fs::path& record, std::FILE* out, std::FILE* err)
            : clock_(line_), opener_(line_), record_(record) {
            options_.port = "COM9";
            options_.record = record.string();
            std::promise<int> status;
            returned_ = status.get_future();
            thread_ = std::thread([this, out, err, status = std::move(status)]() mutable {
                status.set_value(
                    RunLive(options_, {opener_, clock_, noPause_, out, err, &noPause_}));
            });
        }
        ~Run() {
            if (!returned_.valid() ||  // Status() has taken it
                returned_.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
                thread_.join();
            } else {
                thread_.detach();  // stuck: the test has failed already
            }
        }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        // Plays a frame; true once all of it is on disk (the recording is flushed after
        // each batch).
        bool Recorded() {
            LinePlayer player(line_, 1'000'000);
            player.Space(100'000);
            player.Frame(0x04, 0x08);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (LinesOf(record_).size() < kRecordedPeriods &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return LinesOf(record_).size() == kRecordedPeriods;
        }
        // RunLive's status, or -1 if it did not return within a generous bound.
        int Status() {
            if (returned_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                return -1;
            }
            return returned_.get();
        }

      private:
        FakeLine line_;
        FakeClock clock_;
        SlowToStopOpener opener_;
        NoSleeper noPause_;
        LiveOptions options_;
        fs::path record_;
        std::future<int> returned_;
        std::thread thread_;
    };

    // The recording holds every period, and nobody has it open any more.
    void ExpectWholeAndClosed(const fs::path& record) {
        EXPECT_TRUE(Closed(record));
        const std::vector<std::string> periods = LinesOf(record);
        ASSERT_EQ(periods.size(), kRecordedPeriods);
        // The leader, its space, and the last bit's mark.
        EXPECT_EQ(periods[1], "pulse 9000");
        EXPECT_EQ(periods[2], "space 4500");
        EXPECT_EQ(periods.back(), "pulse 560");
    }

    test::TempDir dir_{"nec-console-test"};
    test::TempStream out_;
    test::TempStream err_;
};

struct CtrlCase {
    const char* name;
    DWORD type;
    bool endsTheProcess;  // the system ends it when the handler returns
};

void PrintTo(const CtrlCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleCtrlTest : public LiveRunTest, public testing::WithParamInterface<CtrlCase> {};

TEST_P(ConsoleCtrlTest, StopsTheCaptureAndTheRecordingIsWhole) {
    const CtrlCase& c = GetParam();
    const fs::path record = dir_ / "rec.mode2";
    Run run(record, out_.file, err_.file);
    ASSERT_TRUE(run.Recorded()) << "the capture never ran";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HandleConsoleCtrl(c.type), TRUE);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (c.endsTheProcess) {
        // What the process leaves behind if it ends now.
        EXPECT_TRUE(Closed(record)) << "the handler returned with the recording still open";
        std::printf("%s: the handler returned after %.1f ms (the stop takes %lld ms)\n", c.name,
                    took.count(), static_cast<long long>(kSlowStop.count()));
    }
    EXPECT_EQ(run.Status(), 0);
    ExpectWholeAndClosed(record);
}

INSTANTIATE_TEST_SUITE_P(Requests, ConsoleCtrlTest,
                         testing::Values(CtrlCase{"CtrlC", CTRL_C_EVENT, false},
                                         CtrlCase{"CtrlBreak", CTRL_BREAK_EVENT, false},
                                         CtrlCase{"Close", CTRL_CLOSE_EVENT, true},
                                         CtrlCase{"Logoff", CTRL_LOGOFF_EVENT, true},
                                         CtrlCase{"Shutdown", CTRL_SHUTDOWN_EVENT, true}),
                         [](const testing::TestParamInfo<CtrlCase>& info) {
                             return std::string(info.param.name);
                         });

// The handler the run installs is the one the console calls. Of the console's events Wine
// generates only Ctrl+C, and only on a console of the process's own; without the handler the
// system's default would end this test program.
TEST_F(LiveRunTest, CtrlCFromTheConsoleReachesTheInstalledHandler) {
    FreeConsole();
    if (AllocConsole() == FALSE) {
        GTEST_SKIP() << "no console of its own: " << GetLastError();
    }
    const fs::path record = dir_ / "rec.mode2";
    {
        Run run(record, out_.file, err_.file);
        ASSERT_TRUE(run.Recorded()) << "the capture never ran";
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
        EXPECT_EQ(run.Status(), 0);
    }
    FreeConsole();
    ExpectWholeAndClosed(record);
}

// Without a capture the request is left to the system's default, which ends the process.
TEST(ConsoleCtrl, NotHandledWhileNoCaptureRuns) {
    EXPECT_EQ(HandleConsoleCtrl(CTRL_C_EVENT), FALSE);
    EXPECT_EQ(HandleConsoleCtrl(CTRL_CLOSE_EVENT), FALSE);
}

}  // namespace
}  // namespace nec::tool
