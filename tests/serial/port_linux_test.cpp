// The Linux back end against real kernel objects: temporary folders as the device root and
// pseudo-terminals, never a real serial port.
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "serial/capture.h"
#include "serial/messages.h"
#include "serial/port.h"
#include "serial/port_linux_seam.h"

namespace nec::serial {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A fresh folder standing in for /dev.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "h3-dev-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A pseudo-terminal: a real tty without modem lines. The slave is reachable as
// <dir>/<name> through a symlink, so the opener sees a plain device name.
class Pty {
  public:
    Pty(const std::string& dir, const std::string& name) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            return;
        }
        std::array<char, 128> slave{};
        if (::ptsname_r(master_, slave.data(), slave.size()) != 0) {
            return;
        }
        ok_ = ::symlink(slave.data(), (dir + "/" + name).c_str()) == 0;
    }
    ~Pty() {
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }

  private:
    int master_ = -1;
    bool ok_ = false;
};

std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

class CountingWaker final : public Waker {
  public:
    void Wake() override { wakes.fetch_add(1); }
    std::atomic<int> wakes{0};
};

class LinuxPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dev_.path().empty());
        ASSERT_TRUE(pty_.ok());
    }
    TempDir dev_;
    Pty pty_{dev_.path(), "ttyFAKE0"};
    std::unique_ptr<PortOpener> opener_ = MakeSystemPortOpener({dev_.path() + "/sys", dev_.path()});
};

TEST_F(LinuxPortTest, MissingDeviceIsNotFound) {
    const OpenResult r = opener_->Open("ttyUSB7");
    EXPECT_EQ(r.port, nullptr);
    EXPECT_EQ(r.error, OpenError::NotFound);
    EXPECT_EQ(r.systemCode, ENOENT);
    EXPECT_EQ(text::StartOpenErrorLine(r, "ttyUSB7"), text::kPortMissing);
}

TEST_F(LinuxPortTest, NamesThatLeaveTheDeviceFolderAreRefused) {
    // Each of these would reach something that exists if it were followed.
    fs::create_directory(dev_.path() + "/pts");
    ASSERT_EQ(::symlink((dev_.path() + "/ttyFAKE0").c_str(), (dev_.path() + "/pts/0").c_str()), 0);
    const std::string outside = fs::path(dev_.path()).filename().string() + "/ttyFAKE0";
    for (const std::string& name :
         std::vector<std::string>{"pts/0", "../" + outside, "./ttyFAKE0", "..", ".", "",
                                  "/ttyFAKE0", std::string("ttyFAKE0\0x", 10)}) {
        const OpenResult r = opener_->Open(name);
        EXPECT_EQ(r.port, nullptr) << name;
        EXPECT_EQ(r.error, OpenError::NotFound) << name;
    }
}

TEST_F(LinuxPortTest, SecondOpenOfAHeldPortIsAccessDenied) {
    OpenResult first = opener_->Open("ttyFAKE0");
    ASSERT_NE(first.port, nullptr) << first.systemCode;
    const OpenResult second = opener_->Open("ttyFAKE0");
    EXPECT_EQ(second.port, nullptr);
    EXPECT_EQ(second.error, OpenError::AccessDenied);
    EXPECT_EQ(text::StartOpenErrorLine(second, "ttyFAKE0"), text::kPortBusy);
    // Closing the first releases the port.
    first.port.reset();
    EXPECT_NE(opener_->Open("ttyFAKE0").port, nullptr);
}

TEST_F(LinuxPortTest, PseudoTerminalHasNoModemLines) {
    OpenResult r = opener_->Open("ttyFAKE0");
    ASSERT_NE(r.port, nullptr);
    std::uint32_t status = 0xDEAD;
    EXPECT_FALSE(r.port->ReadModemStatus(status));
    EXPECT_EQ(status, 0xDEADU);
    std::uint32_t events = 0;
    EXPECT_TRUE(r.port->SetCtsMask(kEvCts));
    EXPECT_EQ(r.port->WaitForCtsChange(events), WaitResult::Failed);
}

TEST_F(LinuxPortTest, CaptureOnAPseudoTerminalEndsInTheLostSignalLine) {
    OpenResult r = opener_->Open("ttyFAKE0");
    ASSERT_NE(r.port, nullptr);
    CaptureState s;
    CountingWaker waker;
    CaptureQueue queue(16, waker);
    CaptureSession session(std::move(r.port), "ttyFAKE0", s, SystemClock(), queue);
    for (int i = 0; i < 5000 && waker.wakes.load() == 0; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);  // a spinning thread would keep handing over
    std::vector<std::string> seen;
    queue.Drain([&](const CaptureEvent& e) {
        seen.push_back(e.kind == CaptureEvent::Kind::Ended ? "<ended>" : std::string(e.Text()));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"Сигнал порта потерян:ttyFAKE0", "<ended>"}));
    session.Stop();
    EXPECT_NE(opener_->Open("ttyFAKE0").port, nullptr) << "Stop left the port open";
}

TEST_F(LinuxPortTest, NoDescriptorLeaksOverManyOpensAndCaptures) {
    const std::size_t before = OpenDescriptors();
    for (int i = 0; i < 1000; ++i) {
        OpenResult r = opener_->Open("ttyFAKE0");
        ASSERT_NE(r.port, nullptr);
        ASSERT_EQ(opener_->Open("ttyFAKE0").error, OpenError::AccessDenied);
    }
    CaptureState s;
    CountingWaker waker;
    CaptureQueue queue(4, waker);
    for (int i = 0; i < 1000; ++i) {
        OpenResult r = opener_->Open("ttyFAKE0");
        ASSERT_NE(r.port, nullptr);
        CaptureSession session(std::move(r.port), "ttyFAKE0", s, SystemClock(), queue);
        session.Stop();
        queue.Drain([](const CaptureEvent& /*e*/) {});
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

// Without rights the open fails and names the group to join. Needs root to drop to nobody.
TEST_F(LinuxPortTest, PermissionDeniedNamesTheOwningGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to create a file nobody may open and then become nobody";
    }
    const std::string path = dev_.path() + "/ttyLOCKED";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const group* dialout = ::getgrnam("dialout");
    const gid_t gid = dialout != nullptr ? dialout->gr_gid : 0;
    const std::string expectedGroup = dialout != nullptr ? "dialout" : "root";
    ASSERT_EQ(::chown(path.c_str(), 0, gid), 0);
    ASSERT_EQ(::chmod(dev_.path().c_str(), 0755), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes: 0 passed, 10 could not drop privileges, others a failed check.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(10);
        }
        const OpenResult r = opener_->Open("ttyLOCKED");
        if (r.port != nullptr) {
            ::_exit(1);
        }
        if (r.error != OpenError::PermissionDenied) {
            ::_exit(2);
        }
        if (r.detail != expectedGroup) {
            ::_exit(3);
        }
        const std::string line = text::StartOpenErrorLine(r, "ttyLOCKED");
        if (line.find("ttyLOCKED") == std::string::npos ||
            line.find(expectedGroup) == std::string::npos) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) {
        GTEST_SKIP() << "could not drop privileges to nobody here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check number " << WEXITSTATUS(status);
}

TEST(SystemClockTest, CountsNanosecondsForward) {
    Clock& clock = SystemClock();
    EXPECT_EQ(clock.Frequency(), 1'000'000'000);
    const std::int64_t a = clock.Now();
    std::this_thread::sleep_for(2ms);
    const std::int64_t b = clock.Now();
    EXPECT_GE(b - a, 2'000'000);
}

TEST(RaiseCaptureThreadPriorityTest, LeavesTheCallingThreadAlone) {
    const int policyBefore = ::sched_getscheduler(0);
    std::atomic<bool> release{false};
    std::thread t([&] {
        while (!release.load()) {
            std::this_thread::sleep_for(1ms);
        }
    });
    RaiseCaptureThreadPriority(t);
    int policy = -1;
    sched_param param{};
    ASSERT_EQ(::pthread_getschedparam(t.native_handle(), &policy, &param), 0);
    release = true;
    t.join();
    EXPECT_EQ(::sched_getscheduler(0), policyBefore);
    if (::geteuid() == 0) {
        EXPECT_EQ(policy, SCHED_FIFO);
        EXPECT_GT(param.sched_priority, 50);
    }
}

// The ioctl seam: a device whose TIOCMIWAIT really blocks, in a real syscall that only the
// back end's wake-up signal can end.
class SeamTest : public LinuxPortTest {
  protected:
    void SetUp() override {
        LinuxPortTest::SetUp();
        saved_ = detail::g_modemIoctls;
        s_entered = 0;
        s_lines = 0;
        detail::g_modemIoctls.waitForChange = [](int /*fd*/, int /*lines*/) {
            ++s_entered;
            ::pause();  // returns only when a handled signal arrives
            errno = EINTR;
            return -1;
        };
        detail::g_modemIoctls.getLines = [](int /*fd*/, int* lines) {
            *lines = s_lines.load();
            return 0;
        };
    }
    void TearDown() override { detail::g_modemIoctls = saved_; }

    static void WaitUntilEntered(int n) {
        for (int i = 0; i < 10'000 && s_entered.load() < n; ++i) {
            std::this_thread::sleep_for(100us);
        }
    }

    static inline std::atomic<int> s_entered{0};
    static inline std::atomic<int> s_lines{0};
    detail::ModemIoctls saved_{};
};

TEST_F(SeamTest, StatusWordMapsTheModemLines) {
    OpenResult r = opener_->Open("ttyFAKE0");
    ASSERT_NE(r.port, nullptr);
    struct Case {
        int lines;
        std::uint32_t word;
    };
    for (const Case c :
         {Case{0, 0}, Case{TIOCM_CTS, kMsCtsOn}, Case{TIOCM_DSR, kMsDsrOn},
          Case{TIOCM_RI, kMsRingOn}, Case{TIOCM_CD, kMsRlsdOn},
          Case{TIOCM_CTS | TIOCM_CD, kMsCtsOn | kMsRlsdOn}, Case{TIOCM_RTS | TIOCM_DTR, 0}}) {
        s_lines = c.lines;
        std::uint32_t word = 0xFFFF;
        ASSERT_TRUE(r.port->ReadModemStatus(word));
        EXPECT_EQ(word, c.word) << c.lines;
    }
}

TEST_F(SeamTest, WakeSignalEndsABlockedWaitAndStopReturns) {
    OpenResult r = opener_->Open("ttyFAKE0");
    ASSERT_NE(r.port, nullptr);
    Port* port = r.port.get();
    CaptureState s;
    CountingWaker waker;
    CaptureQueue queue(16, waker);
    CaptureSession session(std::move(r.port), "ttyFAKE0", s, SystemClock(), queue);
    WaitUntilEntered(1);
    ASSERT_EQ(s_entered.load(), 1);

    // Without the stop flag an interruption is stray: the thread waits again. (Give it time to
    // get from the count into pause(), or the signal would be spent before it.)
    std::this_thread::sleep_for(20ms);
    port->InterruptWait();
    WaitUntilEntered(2);
    EXPECT_EQ(s_entered.load(), 2);

    auto stopped = std::async(std::launch::async, [&session] { session.Stop(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready) << "Stop did not return";
    EXPECT_EQ(s_entered.load(), 2);
    EXPECT_EQ(queue.Drain([](const CaptureEvent& /*e*/) {}), 0U);
    EXPECT_NE(opener_->Open("ttyFAKE0").port, nullptr) << "Stop left the port open";
}

TEST_F(SeamTest, ManyStartStopCyclesWhileBlockedLeakNothing) {
    const std::size_t before = OpenDescriptors();
    CaptureState s;
    CountingWaker waker;
    CaptureQueue queue(4, waker);
    for (int i = 0; i < 1000; ++i) {
        OpenResult r = opener_->Open("ttyFAKE0");
        ASSERT_NE(r.port, nullptr);
        s_entered = 0;
        CaptureSession session(std::move(r.port), "ttyFAKE0", s, SystemClock(), queue);
        WaitUntilEntered(1);
        session.Stop();
    }
    EXPECT_EQ(queue.Drain([](const CaptureEvent& /*e*/) {}), 0U);
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace nec::serial
