// The Linux back end against real kernel objects: temporary folders as the device root and
// pseudo-terminals, never a real serial port.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "serial/capture.h"
#include "serial/discovery.h"
#include "serial/messages.h"
#include "serial/port.h"
#include "serial/port_linux_seam.h"
#include "tests/support/as_nobody.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

namespace nec::serial {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using test::DescriptorsOn;
using test::ExitCodeAsNobody;
using test::OpenDescriptorCount;
using test::PseudoTerminal;
using test::TempDir;

class CountingWaker final : public Waker {
  public:
    void Wake() override { wakes.fetch_add(1); }
    std::atomic<int> wakes{0};
};

// A temporary folder stands in for /dev; its ttyFAKE0 is a link to a pseudo-terminal.
class LinuxPortTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pty_.LinkAs((dev_ / "ttyFAKE0").string())); }
    TempDir dev_;
    PseudoTerminal pty_;
    std::unique_ptr<PortOpener> opener_ =
        MakeSystemPortOpener({(dev_ / "sys").string(), dev_.path().string()});
};

TEST_F(LinuxPortTest, MissingDeviceIsNotFound) {
    const OpenResult r = opener_->Open("ttyUSB7");
    EXPECT_EQ(r.port, nullptr);
    EXPECT_EQ(r.error, OpenError::NotFound);
    EXPECT_EQ(r.systemCode, ENOENT);
    EXPECT_EQ(text::StartOpenErrorLine(r, "ttyUSB7"), text::kPortMissing);
}

TEST_F(LinuxPortTest, NamesThatLeaveTheDeviceFolderAreRefused) {
    // Each of these would reach something that exists if it were followed from the device
    // folder. ("/ttyFAKE0" is an absolute path, and there is no such file at the root.)
    fs::create_directory((dev_ / "pts").string());
    ASSERT_EQ(
        ::symlink(((dev_ / "ttyFAKE0").string()).c_str(), ((dev_ / "pts/0").string()).c_str()), 0);
    const std::string outside = dev_.path().filename().string() + "/ttyFAKE0";
    for (const std::string& name :
         std::vector<std::string>{"pts/0", "../" + outside, "./ttyFAKE0", "..", ".", "",
                                  "/ttyFAKE0", std::string("ttyFAKE0\0x", 10)}) {
        const OpenResult r = opener_->Open(name);
        EXPECT_EQ(r.port, nullptr) << name;
        EXPECT_EQ(r.error, OpenError::NotFound) << name;
    }
}

TEST_F(LinuxPortTest, SecondOpenOfAHeldPortIsBusy) {
    OpenResult first = opener_->Open("ttyFAKE0");
    ASSERT_NE(first.port, nullptr) << first.systemCode;
    const OpenResult second = opener_->Open("ttyFAKE0");
    EXPECT_EQ(second.port, nullptr);
    EXPECT_EQ(second.error, OpenError::Busy);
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
    const std::size_t before = OpenDescriptorCount();
    for (int i = 0; i < 1000; ++i) {
        OpenResult r = opener_->Open("ttyFAKE0");
        ASSERT_NE(r.port, nullptr);
        ASSERT_EQ(opener_->Open("ttyFAKE0").error, OpenError::Busy);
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
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// Without rights the open fails and names the group to join. Needs root to drop to nobody.
TEST_F(LinuxPortTest, PermissionDeniedNamesTheOwningGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to create a file nobody may open and then become nobody";
    }
    const std::string path = (dev_ / "ttyLOCKED").string();
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const group* dialout = ::getgrnam("dialout");
    const gid_t gid = dialout != nullptr ? dialout->gr_gid : 0;
    const std::string expectedGroup = dialout != nullptr ? "dialout" : "root";
    ASSERT_EQ(::chown(path.c_str(), 0, gid), 0);
    ASSERT_EQ(::chmod(dev_.path().c_str(), 0755), 0);

    const std::optional<int> failed = ExitCodeAsNobody([&] {
        const OpenResult r = opener_->Open("ttyLOCKED");
        if (r.port != nullptr) {
            return 1;
        }
        if (r.error != OpenError::PermissionDenied) {
            return 2;
        }
        if (r.detail != expectedGroup) {
            return 3;
        }
        const std::string line = text::StartOpenErrorLine(r, "ttyLOCKED");
        if (line.find("ttyLOCKED") == std::string::npos ||
            line.find(expectedGroup) == std::string::npos) {
            return 4;
        }
        return 0;
    });
    if (!failed) {
        GTEST_SKIP() << "could not drop privileges to nobody here";
    }
    EXPECT_EQ(*failed, 0) << "failed check number " << *failed;
}

// Another program's TIOCEXCL makes the kernel itself refuse the open (EBUSY) to anyone but
// root: that is "busy", like a port locked by another copy of this program.
TEST_F(LinuxPortTest, PortHeldExclusivelyByAnotherProgramIsBusy) {
    const OpenResult holder = opener_->Open("ttyFAKE0");  // sets TIOCEXCL
    ASSERT_NE(holder.port, nullptr);
    // Let nobody in, so that what refuses the open is the exclusive hold, not the permissions.
    ASSERT_EQ(::chmod(pty_.SlavePath().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dev_.path().c_str(), 0755), 0);

    const std::optional<int> failed = ExitCodeAsNobody([&] {
        const OpenResult r = opener_->Open("ttyFAKE0");
        if (r.port != nullptr) {
            return 1;
        }
        if (r.systemCode != EBUSY) {
            return 2;
        }
        if (r.error != OpenError::Busy) {
            return 3;
        }
        if (text::StartOpenErrorLine(r, "ttyFAKE0") != text::kPortBusy) {
            return 4;
        }
        return 0;
    });
    if (!failed) {
        GTEST_SKIP() << "needs root, and to become nobody";
    }
    EXPECT_EQ(*failed, 0) << "failed check number " << *failed;
}

// Another program, run by an ordinary user (nobody), that holds the port open for as long as
// this lives and, asked to, tries to open it a second time as that program would again.
class OtherUsersProgram {
  public:
    // exclusive: the program makes the port exclusive itself (TIOCEXCL, no flock).
    OtherUsersProgram(const std::string& path, bool exclusive) {
        std::array<int, 2> ask{};
        std::array<int, 2> tell{};
        if (::geteuid() != 0 || ::pipe2(ask.data(), O_CLOEXEC) != 0 ||
            ::pipe2(tell.data(), O_CLOEXEC) != 0) {
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ask[1]);
            ::close(tell[0]);
            ::_exit(Run(path, exclusive, ask[0], tell[1]));
        }
        ::close(ask[0]);
        ::close(tell[1]);
        ask_ = ask[1];
        tell_ = tell[0];
        ready_ = Answer() == 0;
    }
    ~OtherUsersProgram() {
        if (ask_ >= 0) {
            ::close(ask_);  // the program ends when its question pipe closes
        }
        if (tell_ >= 0) {
            ::close(tell_);
        }
        if (child_ > 0) {
            int status = 0;
            ::waitpid(child_, &status, 0);
        }
    }
    OtherUsersProgram(const OtherUsersProgram&) = delete;
    OtherUsersProgram& operator=(const OtherUsersProgram&) = delete;

    // Whether it holds the port: false where privileges cannot be dropped.
    [[nodiscard]] bool ready() const { return ready_; }

    // 0 when its second open succeeded, else the errno (-1: no answer in time).
    int Reopen() {
        const char ask = 'r';
        if (::write(ask_, &ask, 1) != 1) {
            return -1;
        }
        return Answer();
    }

  private:
    static int Run(const std::string& path, bool exclusive, int ask, int tell) {
        const auto say = [tell](int code) {
            const auto byte = static_cast<unsigned char>(code);
            return ::write(tell, &byte, 1) == 1;
        };
        if (!test::BecomeNobody()) {
            say(EPERM);
            return 1;
        }
        const int held = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (held < 0 || (exclusive && ::ioctl(held, TIOCEXCL) != 0)) {
            say(errno);
            return 1;
        }
        say(0);
        char question = 0;
        // A bounded wait: left alone (its test failed), the program ends by itself.
        pollfd wait{ask, POLLIN, 0};
        while (::poll(&wait, 1, 30'000) == 1 && ::read(ask, &question, 1) == 1) {
            const int again = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            say(again >= 0 ? 0 : errno);
            if (again >= 0) {
                ::close(again);
            }
        }
        return 0;
    }

    [[nodiscard]] int Answer() const {
        pollfd wait{tell_, POLLIN, 0};
        unsigned char code = 0;
        if (::poll(&wait, 1, 10'000) != 1 || ::read(tell_, &code, 1) != 1) {
            return -1;
        }
        return code;
    }

    pid_t child_ = -1;
    int ask_ = -1;
    int tell_ = -1;
    bool ready_ = false;
};

// The names a test lists, as the kernel's tty list would.
class ListedPorts final : public DeviceSource {
  public:
    explicit ListedPorts(std::vector<std::string> names) : names_(std::move(names)) {}
    bool Open() override {
        next_ = 0;
        return true;
    }
    EnumStatus Next(std::string& name) override {
        if (next_ == names_.size()) {
            return EnumStatus::NoMoreItems;
        }
        name = names_[next_++];
        return EnumStatus::Value;
    }
    void Close() override {}

  private:
    std::vector<std::string> names_;
    std::size_t next_ = 0;
};

// Our scan and our capture leave the port as they found it: the program that holds it open
// can open it again afterwards. (The kernel's exclusive flag outlives our descriptor while
// anyone else has the port open.)
TEST_F(LinuxPortTest, OtherProgramsCanReopenThePortAfterOurScanAndCapture) {
    ASSERT_EQ(::chmod(pty_.SlavePath().c_str(), 0666), 0);
    OtherUsersProgram other(pty_.SlavePath(), false);
    if (!other.ready()) {
        GTEST_SKIP() << "needs root, and to become nobody";
    }
    ASSERT_EQ(other.Reopen(), 0);

    std::vector<std::string> lines;
    std::vector<std::string> free;
    ListedPorts listed({"ttyFAKE0"});
    ScanPorts(free, listed, *opener_, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, std::vector<std::string>{"Порт свободен:ttyFAKE0"});
    EXPECT_EQ(other.Reopen(), 0) << "after our scan";

    OpenResult r = opener_->Open("ttyFAKE0");
    ASSERT_NE(r.port, nullptr);
    EXPECT_EQ(other.Reopen(), EBUSY) << "while we capture, others stay out";
    CaptureState s;
    CountingWaker waker;
    CaptureQueue queue(16, waker);
    CaptureSession session(std::move(r.port), "ttyFAKE0", s, SystemClock(), queue);
    session.Stop();
    EXPECT_EQ(other.Reopen(), 0) << "after our capture";
}

// A port that another program made exclusive with TIOCEXCL alone (no lock) is taken, though
// root's own open of it succeeds.
TEST_F(LinuxPortTest, PortMadeExclusiveByAnotherProgramIsBusyEvenForRoot) {
    ASSERT_EQ(::chmod(pty_.SlavePath().c_str(), 0666), 0);
    OtherUsersProgram other(pty_.SlavePath(), true);
    if (!other.ready()) {
        GTEST_SKIP() << "needs root, and to become nobody";
    }
    std::vector<std::string> lines;
    std::vector<std::string> free{"stale"};
    ListedPorts listed({"ttyFAKE0"});
    ScanPorts(free, listed, *opener_, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, std::vector<std::string>{"Порт занят другой программой:ttyFAKE0"});
    EXPECT_TRUE(free.empty());
    const OpenResult r = opener_->Open(pty_.SlavePath());
    EXPECT_EQ(r.port, nullptr);
    EXPECT_EQ(r.error, OpenError::Busy);
    EXPECT_EQ(r.systemCode, EBUSY);
    // And our refusal did not take the flag away from its owner.
    EXPECT_EQ(other.Reopen(), EBUSY);
}

// A session leader without a terminal (nec-decode started by a service, say) must not take the
// port as its controlling terminal, whose hang-up would send it SIGHUP.
TEST_F(LinuxPortTest, PortDoesNotBecomeTheControllingTerminal) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setsid() < 0) {
            ::_exit(1);
        }
        const OpenResult r = opener_->Open("ttyFAKE0");
        if (r.port == nullptr) {
            ::_exit(2);
        }
        const int fd = ::open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::_exit(fd >= 0 && ::tcgetsid(fd) < 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check number " << WEXITSTATUS(status);
}

// Several adapters are told apart by their stable links; any absolute path to a terminal
// opens, as exclusively as a bare name does.
TEST_F(LinuxPortTest, AbsolutePathsToATerminalOpen) {
    const std::string byId = (dev_ / "serial/by-id").string();
    fs::create_directories(byId);
    const std::string ftdi = byId + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    ASSERT_EQ(::symlink("../../ttyFAKE0", ftdi.c_str()), 0);  // relative, as udev makes them
    for (const std::string& path : {pty_.SlavePath(), (dev_ / "ttyFAKE0").string(), ftdi}) {
        const OpenResult r = opener_->Open(path);
        EXPECT_NE(r.port, nullptr) << path << ": system code " << r.systemCode;
        EXPECT_EQ(opener_->Open("ttyFAKE0").error, OpenError::Busy) << path;
    }
}

// What is not a terminal, or is named relative to somewhere other than the device folder, is
// "not found", and whatever was opened to find that out is closed again.
TEST_F(LinuxPortTest, AnythingButATerminalIsNotFound) {
    const std::string file = (dev_ / "notes.txt").string();
    std::ofstream(file) << "not a port\n";
    const std::string fifo = (dev_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("notes.txt", ((dev_ / "ttyFILE").string()).c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", ((dev_ / "ttyNULL").string()).c_str()), 0);
    fs::create_directories((dev_ / "serial/by-id").string());
    ASSERT_EQ(::symlink("../../ttyFAKE0", ((dev_ / "serial/by-id/usb-port0").string()).c_str()), 0);

    for (const std::string& name : std::vector<std::string>{
             file,                              // a regular file
             (dev_ / "ttyFILE").string(),       // a link to one
             "ttyFILE",                         // the same by its bare name
             dev_.path().string(),              // a folder
             (dev_ / "serial/by-id").string(),  // another
             "/",                               // the root
             fifo,                              // a named pipe
             "/dev/null",                       // a character device, but no terminal
             (dev_ / "ttyNULL").string(),       // a link to it
             "ttyNULL",                         // the same by its bare name
             (dev_ / "ttyFAKE0/").string(),     // a terminal taken for a folder
             (dev_ / "ttyNONE").string(),       // nothing at all
             "serial/by-id/usb-port0",          // relative, with a folder in it
         }) {
        const std::size_t before = OpenDescriptorCount();
        const OpenResult r = opener_->Open(name);
        EXPECT_EQ(r.port, nullptr) << name;
        EXPECT_EQ(r.error, OpenError::NotFound) << name << ": system code " << r.systemCode;
        EXPECT_EQ(text::StartOpenErrorLine(r, name), text::kPortMissing) << name;
        EXPECT_EQ(OpenDescriptorCount(), before) << name;
    }
}

// A USB modem-class adapter (cdc_acm) never reports CTS changes: the open says so, found from
// the device's driver link in sysfs, whatever name the port was opened by.
TEST_F(LinuxPortTest, OpenNamesADriverThatNeverReportsCts) {
    struct stat st {};
    ASSERT_EQ(::stat(pty_.SlavePath().c_str(), &st), 0);
    const std::string device = (dev_ / "sys/dev/char/").string() +
                               std::to_string(major(st.st_rdev)) + ":" +
                               std::to_string(minor(st.st_rdev)) + "/device";
    fs::create_directories(device);
    const std::string link = device + "/driver";
    ASSERT_EQ(::symlink("../../../../bus/usb/drivers/cdc_acm", link.c_str()), 0);
    fs::create_directories((dev_ / "serial/by-id").string());
    const std::string byId = (dev_ / "serial/by-id/usb-Modem-if00").string();
    ASSERT_EQ(::symlink("../../ttyFAKE0", byId.c_str()), 0);

    struct Case {
        const char* driver;  // nullptr: no driver link
        std::string silent;
    };
    const Case cases[] = {
        {"../../../../bus/usb/drivers/cdc_acm", "cdc_acm"},
        {"../../../../bus/usb-serial/drivers/ftdi_sio", ""},
        {"../../../../bus/platform/drivers/serial8250", ""},
        {"cdc_acm_not", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        fs::remove(link);
        if (c.driver != nullptr) {
            ASSERT_EQ(::symlink(c.driver, link.c_str()), 0);
        }
        for (const std::string& name : {std::string("ttyFAKE0"), byId}) {
            const OpenResult r = opener_->Open(name);
            ASSERT_NE(r.port, nullptr) << name;
            EXPECT_EQ(r.silentDriver, c.silent) << name << " " << (c.driver ? c.driver : "-");
            EXPECT_EQ(text::StartNoticeLine(r, "ttyACM0"),
                      c.silent.empty()
                          ? ""
                          : "Драйвер cdc_acm не сообщает об изменениях CTS, сигнал не будет "
                            "виден:ttyACM0");
        }
    }
}

// A descriptor left open across exec would keep the port locked in whatever the program
// starts.
TEST_F(LinuxPortTest, PortDescriptorIsClosedOnExec) {
    for (const std::string& name : {std::string("ttyFAKE0"), pty_.SlavePath()}) {
        const OpenResult r = opener_->Open(name);
        ASSERT_NE(r.port, nullptr) << name;
        const std::vector<int> fds = DescriptorsOn(pty_.SlavePath());
        ASSERT_EQ(fds.size(), 1U) << name;
        EXPECT_NE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0) << name;
    }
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
    const std::size_t before = OpenDescriptorCount();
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
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// While a capture runs, the CPU latency request is held at 0 and survives no exec; a probe
// (open and close, as the port scan does) leaves it alone, and Stop releases it.
TEST_F(SeamTest, CpuDmaLatencyIsHeldAtZeroWhileCapturing) {
    const std::string latency = (dev_ / "cpu_dma_latency").string();
    std::ofstream(latency, std::ios::binary) << std::string(4, '\xFF');
    const auto contents = [&] {
        std::ifstream in(latency, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    ASSERT_NE(opener_->Open("ttyFAKE0").port, nullptr);
    EXPECT_TRUE(DescriptorsOn(latency).empty());
    EXPECT_EQ(contents(), std::string(4, '\xFF'));

    OpenResult r = opener_->Open("ttyFAKE0");
    ASSERT_NE(r.port, nullptr);
    CaptureState s;
    CountingWaker waker;
    CaptureQueue queue(16, waker);
    CaptureSession session(std::move(r.port), "ttyFAKE0", s, SystemClock(), queue);
    WaitUntilEntered(1);
    const std::vector<int> held = DescriptorsOn(latency);
    ASSERT_EQ(held.size(), 1U);
    EXPECT_NE(::fcntl(held[0], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(contents(), std::string(4, '\0'));  // a 32-bit 0, in microseconds

    session.Stop();
    EXPECT_TRUE(DescriptorsOn(latency).empty());
    EXPECT_EQ(queue.Drain([](const CaptureEvent& /*e*/) {}), 0U);
}

}  // namespace
}  // namespace nec::serial
