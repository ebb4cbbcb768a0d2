// Kernel IR receivers through the real back end, the capture thread and nec-decode --port:
// pseudo-terminals carry the mode2 words, the seam answers the LIRC ioctls (fake_lirc.h).
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "decoder/drawing.h"
#include "serial/capture.h"
#include "serial/lirc_linux.h"
#include "serial/lirc_linux_seam.h"
#include "serial/messages.h"
#include "serial/port.h"
#include "tests/serial/fake_lirc.h"
#include "tests/support/as_nobody.h"
#include "tests/support/nec_waveform.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/recording_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"
#include "tools/nec_decode/live.h"
#include "tools/nec_decode/recording.h"
#include "tools/nec_decode/replay.h"

namespace nec::serial {
namespace {

namespace fs = std::filesystem;
using test::Carrier;
using test::ExitCodeAsNobody;
using test::FakeLircSeam;
using test::FakeReceiver;
using test::Overflow;
using test::Pulse;
using test::Space;
using test::SplitLines;
using test::TempStream;
using test::Timeout;
using Clock = std::chrono::steady_clock;

constexpr auto kHangGuard = std::chrono::seconds(20);
const std::string kRepeat0408 = "Адрес: 04 Команда:08 REPEAT";
const std::string kFrame0408 = "Адрес: 04 Команда:08";

// Polls `done` until it holds or the hang guard runs out.
bool WaitUntil(const std::function<bool()>& done) {
    const auto until = Clock::now() + kHangGuard;
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

// mode2 words built period by period; key presses from the tests' NEC encoder, each duration
// rounded to whole microseconds as the kernel counts them.
class Words {
  public:
    Words& Periods(const std::vector<test::TimedPeriod>& periods) {
        for (const test::TimedPeriod& p : periods) {
            const auto us = static_cast<std::uint32_t>(std::lround(p.us));
            words.push_back(p.mark ? Pulse(us) : Space(us));
        }
        return *this;
    }
    Words& Nec(std::uint8_t address, std::uint8_t command) {
        return Periods(test::NecEncoder().Nec(address, command).Periods());
    }
    Words& Frame(const FrameBytesArray& bytes) {
        return Periods(test::NecEncoder().Frame(bytes).Periods());
    }
    Words& Repeat() { return Periods(test::NecEncoder().Repeat().Periods()); }
    Words& Gap(std::uint32_t us) { return Word(Space(us)); }
    Words& Word(std::uint32_t word) {
        words.push_back(word);
        return *this;
    }
    // The same with every pulse a space and every space a pulse: an inverted receiver.
    [[nodiscard]] Words Swapped() const {
        Words out;
        for (const std::uint32_t w : words) {
            const std::uint32_t kind = LIRC_MODE2(w);
            if (kind == LIRC_MODE2_PULSE || kind == LIRC_MODE2_SPACE) {
                out.words.push_back(kind == LIRC_MODE2_PULSE ? Space(LIRC_VALUE(w))
                                                             : Pulse(LIRC_VALUE(w)));
            } else {
                out.words.push_back(w);
            }
        }
        return out;
    }

    std::vector<std::uint32_t> words;
};

// The periods among the words, as the capture must measure them: microseconds are ticks, and
// a timeout and the space after it are one space, as today's kernel sends them.
std::vector<test::MeasuredPeriod> PeriodsOf(const std::vector<std::uint32_t>& words, bool invert) {
    std::vector<test::MeasuredPeriod> out;
    std::uint32_t idle = 0;
    for (const std::uint32_t w : words) {
        if (LIRC_IS_TIMEOUT(w)) {
            idle += LIRC_VALUE(w);
        } else if (LIRC_IS_PULSE(w) || LIRC_IS_SPACE(w)) {
            const std::uint32_t us = LIRC_VALUE(w) + (LIRC_IS_SPACE(w) ? idle : 0);
            idle = 0;
            out.push_back({LIRC_IS_PULSE(w) != invert, static_cast<double>(us)});
        }
    }
    return out;
}

std::vector<DrawOp> OpsOf(const Drawing& d) {
    return {d.ops.begin(), d.ops.begin() + d.count};
}

// What the capture thread hands over. It appends from its thread; the test reads the vectors
// only after the session has stopped (joined), and the atomics at any time.
class CaptureLog final : public CaptureOutput {
  public:
    void AppendLine(std::string_view line) override { lines.emplace_back(line); }
    void Draw(const Drawing& drawing) override { drawings.push_back(OpsOf(drawing)); }
    void PeriodMeasured(bool mark, double ticks) override {
        periods.push_back({mark, ticks});
        thread.store(::gettid(), std::memory_order_relaxed);
        measured.fetch_add(1, std::memory_order_release);
    }
    void CaptureEnded() override { ended.store(true, std::memory_order_release); }

    std::vector<std::string> lines;
    std::vector<std::vector<DrawOp>> drawings;
    std::vector<test::MeasuredPeriod> periods;
    std::atomic<std::size_t> measured{0};
    std::atomic<pid_t> thread{0};
    std::atomic<bool> ended{false};
};

// Whether the thread sleeps in the kernel (its poll(), when it has nothing else to wait for).
bool Sleeping(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// A /dev stand-in whose lirc0 is a raw receiver, and an empty sysfs.
class KernelIrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(Dev());
        fs::create_directories(Sys() + "/class/lirc");
        ASSERT_TRUE(receiver_.ok());
        Link("lirc0", receiver_.SlavePath());
        seam_.Add(receiver_);
    }

    [[nodiscard]] std::string Dev() const { return (root_ / "dev").string(); }
    [[nodiscard]] std::string Sys() const { return (root_ / "sys").string(); }
    [[nodiscard]] SystemRoots Roots() const { return {Sys(), Dev()}; }
    void Link(const std::string& name, const std::string& target) const {
        fs::create_symlink(target, Dev() + "/" + name);
    }
    // roots.sys/class/lirc/NAME/dev, as the kernel lists a receiver.
    void ListInSysfs(const std::string& name, const FakeReceiver& receiver) const {
        fs::create_directories(Sys() + "/class/lirc/" + name);
        std::ofstream(Sys() + "/class/lirc/" + name + "/dev") << receiver.NumberText() << "\n";
    }

    test::TempDir root_;
    FakeReceiver receiver_;
    FakeLircSeam seam_;
    std::unique_ptr<PortOpener> opener_ = MakeKernelIrOpener(Roots());
};

// ---------------------------------------------------------------------------------------------
// Names and opening

struct NameCase {
    const char* name;  // with {dev} and {slave} filled in
    bool kernelIr;
};

TEST_F(KernelIrTest, TellsKernelIrDevicesFromSerialPortsByNameOrNumber) {
    FakeReceiver listed;
    test::PseudoTerminal tty;
    ASSERT_TRUE(listed.ok());
    ASSERT_TRUE(tty.ok());
    ListInSysfs("lirc1", listed);
    Link("remote", listed.SlavePath());  // a udev rule's name for lirc1
    Link("ttyUSB0", tty.SlavePath());
    const NameCase cases[] = {
        {"lirc0", true},
        {"lirc12", true},  // no node: its open says it is missing
        {"{dev}/lirc0", true},
        {"/dev/lirc3", true},
        {"remote", true},
        {"{dev}/remote", true},
        {"{listed}", true},
        {"ttyUSB0", false},
        {"{dev}/ttyUSB0", false},
        {"{tty}", false},
        {"lirc", false},
        {"lircX", false},
        {"lirc0x", false},
        {"dev/lirc0", false},  // relative paths are no port names
        {"", false},
    };
    for (const NameCase& c : cases) {
        std::string name = c.name;
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dev}", Dev()},
                                         {"{listed}", listed.SlavePath()},
                                         {"{tty}", tty.SlavePath()}}) {
            if (const std::size_t at = name.find(key); at != std::string::npos) {
                name.replace(at, key.size(), value);
            }
        }
        EXPECT_EQ(IsKernelIrDevice(Roots(), name), c.kernelIr) << name;
    }
}

// The system opener sends each name where it belongs.
TEST_F(KernelIrTest, SystemOpenerOpensReceiversAndLeavesTtysToTheSerialBackEnd) {
    test::PseudoTerminal tty;
    ASSERT_TRUE(tty.ok());
    Link("ttyUSB0", tty.SlavePath());
    const auto opener = MakeSystemPortOpener(Roots());

    const OpenResult receiver = opener->Open("lirc0");
    ASSERT_NE(receiver.port, nullptr);
    EXPECT_TRUE(receiver.port->TimesPeriods());
    const OpenResult serial = opener->Open("ttyUSB0");
    ASSERT_NE(serial.port, nullptr);
    EXPECT_FALSE(serial.port->TimesPeriods());
}

TEST_F(KernelIrTest, OpenAsksForModeTwoAndHoldsTheReceiverAlone) {
    const std::size_t before = test::OpenDescriptorCount();
    {
        const OpenResult r = opener_->Open("lirc0");
        ASSERT_NE(r.port, nullptr) << r.systemCode;
        EXPECT_TRUE(r.port->TimesPeriods());
        EXPECT_EQ(seam_.lastMode, static_cast<std::uint32_t>(LIRC_MODE_MODE2));
        EXPECT_EQ(test::DescriptorsOn(receiver_.SlavePath()).size(), 1U);
        // Another copy of the program (or its scan) finds it busy.
        const OpenResult second = opener_->Open("lirc0");
        EXPECT_EQ(second.port, nullptr);
        EXPECT_EQ(second.error, OpenError::Busy);
        EXPECT_EQ(text::ProbeErrorLine(second, "lirc0"), "Порт занят другой программой:lirc0");
    }
    EXPECT_TRUE(test::DescriptorsOn(receiver_.SlavePath()).empty());
    EXPECT_EQ(test::OpenDescriptorCount(), before);
}

struct OpenFailureCase {
    std::string what;
    std::string name;
    OpenError error;
    std::string probeLine;  // empty: none
    std::string startLine;
};

TEST_F(KernelIrTest, EachFailedOpenHasItsLineAndLeavesNothingOpen) {
    FakeReceiver scancodes(test::kScancodeReceiver);
    FakeReceiver transmitter(test::kTransmitter);
    test::PseudoTerminal tty;
    ASSERT_TRUE(scancodes.ok() && transmitter.ok() && tty.ok());
    seam_.Add(scancodes);
    seam_.Add(transmitter);
    Link("lirc1", scancodes.SlavePath());
    Link("lirc2", transmitter.SlavePath());
    Link("lirc5", tty.SlavePath());  // a tty: it answers no LIRC request
    std::ofstream(Dev() + "/lirc6") << "not a device\n";
    fs::create_directory(Dev() + "/lirc8");

    std::vector<OpenFailureCase> cases = {
        {"scancode-only receiver", "lirc1", OpenError::KeyCodesOnly,
         "Приёмник выдаёт только коды клавиш, без длительностей:lirc1",
         "Приёмник выдаёт только коды клавиш, без длительностей:lirc1"},
        {"transmitter", "lirc2", OpenError::NotAReceiver,
         "ИК-устройство только передаёт, приёма нет:lirc2",
         "ИК-устройство только передаёт, приёма нет:lirc2"},
    };
    // Whatever is not a receiver reads as a missing port; the start line names none.
    const std::string missing = "Попытка открыть несуществующий COM-порт";
    for (const auto& [what, name] : std::vector<std::pair<std::string, std::string>>{
             {"no node", "lirc4"},
             {"a tty", "lirc5"},
             {"a regular file", "lirc6"},
             {"a folder", "lirc8"},
             {"a character device that answers no LIRC request", "/dev/null"},
             {"a relative path", "dev/lirc0"},
         }) {
        cases.push_back(
            {what, name, OpenError::NotFound, std::string(missing).append(":" + name), missing});
    }
    const std::size_t before = test::OpenDescriptorCount();
    for (const OpenFailureCase& c : cases) {
        const OpenResult r = opener_->Open(c.name);
        EXPECT_EQ(r.port, nullptr) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(text::ProbeErrorLine(r, c.name), c.probeLine) << c.what;
        EXPECT_EQ(text::StartOpenErrorLine(r, c.name), c.startLine) << c.what;
        EXPECT_EQ(test::OpenDescriptorCount(), before) << c.what;
    }

    // A receiver that refuses the mode: no line of its own, the system's reason kept.
    seam_.FailSetMode(EIO);
    const OpenResult refused = opener_->Open("lirc0");
    EXPECT_EQ(refused.port, nullptr);
    EXPECT_EQ(refused.error, OpenError::Other);
    EXPECT_EQ(refused.systemCode, EIO);
    EXPECT_EQ(test::OpenDescriptorCount(), before);
}

TEST_F(KernelIrTest, PermissionDeniedNamesTheGroupToJoin) {
    const std::string path = Dev() + "/lirc7";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const group* video = ::getgrnam("video");
    const std::string expectedGroup = video != nullptr ? "video" : "root";
    ASSERT_EQ(::chown(path.c_str(), 0, video != nullptr ? video->gr_gid : 0), 0);
    ASSERT_EQ(::chmod(root_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(Dev().c_str(), 0755), 0);

    const std::optional<int> failed = ExitCodeAsNobody([&] {
        const OpenResult r = opener_->Open("lirc7");
        if (r.port != nullptr) {
            return 1;
        }
        if (r.error != OpenError::PermissionDenied || r.detail != expectedGroup) {
            return 2;
        }
        const std::string line = text::StartOpenErrorLine(r, "lirc7");
        return line.find("lirc7") != std::string::npos &&
                       line.find(expectedGroup) != std::string::npos
                   ? 0
                   : 3;
    });
    if (!failed) {
        GTEST_SKIP() << "needs root, to become nobody";
    }
    EXPECT_EQ(*failed, 0) << "failed check number " << *failed;
}

TEST(KernelReleaseTest, TellsWhichGapRuleTheKernelFollows) {
    struct Case {
        const char* release;
        bool wholeGap;
    };
    const Case cases[] = {
        {"4.19.0-26-amd64", true},
        {"5.4.0-150-generic", true},
        {"5.17.15-arch1-1", true},
        {"5.18.0", false},
        {"5.18", false},
        {"5.19.17-2-MANJARO", false},
        {"6.1.0-18-amd64", false},
        {"10.0.1", false},
        {"3.2.0", true},
        {"", false},
        {"5", false},
        {"five.ten", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::SpaceAfterTimeoutIsWholeGap(c.release), c.wholeGap) << c.release;
    }
    // The real one reads as something.
    EXPECT_FALSE(detail::SystemKernelRelease().empty());
}

// ---------------------------------------------------------------------------------------------
// Capture

// One capture on lirc0, from Start to Stop, with the report's pauses noted instead of slept.
class Session {
  public:
    Session(PortOpener& opener, bool invert = false) {
        state_.ReportPause = &pauses;
        state_.InvertMask.store(invert ? 16 : 0);
        OpenResult r = opener.Open("lirc0");
        if (r.port != nullptr) {
            session_ = std::make_unique<CaptureSession>(std::move(r.port), "lirc0", state_,
                                                        SystemClock(), log);
        }
    }
    [[nodiscard]] bool ok() const { return session_ != nullptr; }
    bool WaitForPeriods(std::size_t n) {
        return WaitUntil(
            [&] { return log.measured.load(std::memory_order_acquire) >= n || log.ended; });
    }
    void Stop() { session_->Stop(); }
    [[nodiscard]] double CounterFrequency() const { return state_.CounterFrequency; }

    CaptureLog log;
    test::RecordingSleeper pauses;

  private:
    CaptureState state_;
    std::unique_ptr<CaptureSession> session_;
};

struct CaptureCase {
    const char* what;
    Words words;
    std::vector<std::string> lines;
    std::size_t drawings;
    std::size_t reports;  // the report's pauses, valid frames or not
    bool invert = false;
    std::size_t chunk = SIZE_MAX;  // bytes per write
};

std::vector<CaptureCase> CaptureCases() {
    const FrameBytesArray extended{0x34, 0x12, 0x5A, 0xA5};
    const std::string overflow = std::string(text::kReceiverOverflow) + "lirc0";
    Words held;
    held.Gap(100'000).Nec(0x04, 0x08);
    for (int i = 0; i < 3; ++i) {
        held.Gap(40'000).Repeat();
    }
    held.Gap(96'000);
    Words reported;
    reported.Gap(100'000).Nec(0x04, 0x08).Gap(256'500).Word(Pulse(562)).Gap(30'000);
    // The kernel reports an idle receiver with a timeout and the rest of the gap as a space
    // with the next pulse; a wideband receiver adds carrier reports. Taken as a space, the
    // carrier report after the leader would break the frame; the timeout on its own would add
    // a period, and dropped it would shorten the gap to no data bit.
    const std::vector<test::TimedPeriod> press = test::NecEncoder().Nec(0x04, 0x08).Periods();
    Words quiet;
    quiet.Periods({press.front()})
        .Word(Carrier(38'000))
        .Periods({press.begin() + 1, press.end()})
        .Word(Timeout(125'000))
        .Gap(131'500)
        .Word(Pulse(562));
    return {
        {"a held key repeats", held, {kRepeat0408, kRepeat0408, kRepeat0408}, 0, 0},
        {"the next data bit reports a held frame", reported, {kFrame0408}, 1, 1},
        {"an extended address repeats, and its report draws nothing",
         Words().Gap(100'000).Frame(extended).Gap(40'000).Repeat().Gap(256'500).Word(Pulse(562)),
         {"Адрес: 34 Команда:5A REPEAT"},
         0,
         1},
        {"an overflow gives its line in order",
         Words()
             .Nec(0x04, 0x08)
             .Gap(40'000)
             .Repeat()
             .Word(Overflow())
             .Gap(40'000)
             .Repeat()
             .Gap(96'000),
         {kRepeat0408, overflow, kRepeat0408},
         0,
         0},
        {"timeouts and carrier reports are no periods", quiet, {kFrame0408}, 1, 1},
        {"the invert box swaps pulses and spaces",
         held.Swapped(),
         {kRepeat0408, kRepeat0408, kRepeat0408},
         0,
         0,
         true},
        {"words split across reads", reported, {kFrame0408}, 1, 1, false, 3},
    };
}

TEST_F(KernelIrTest, CapturesWhatTheWordsSay) {
    const std::string overflow = std::string(text::kReceiverOverflow) + "lirc0";
    for (const CaptureCase& c : CaptureCases()) {
        SCOPED_TRACE(c.what);
        Session session(*opener_, c.invert);
        ASSERT_TRUE(session.ok());
        ASSERT_TRUE(receiver_.Write(c.words.words, c.chunk));
        const std::vector<test::MeasuredPeriod> periods = PeriodsOf(c.words.words, c.invert);
        ASSERT_TRUE(session.WaitForPeriods(periods.size()));
        session.Stop();

        EXPECT_EQ(session.log.lines, c.lines);
        EXPECT_EQ(session.log.drawings.size(), c.drawings);
        EXPECT_EQ(session.pauses.pauses.size(), c.reports);
        EXPECT_EQ(session.log.periods, periods);
        EXPECT_FALSE(session.log.ended);
        EXPECT_EQ(session.CounterFrequency(), 1e6);

        // The same lengths fed straight to the decoder draw the same pictures.
        test::DecoderFixture direct;
        for (const test::MeasuredPeriod& p : periods) {
            test::Feed(direct.state,
                       {p.mark ? test::Period::Mark : test::Period::Space, LengthOf(p.ticks, 1e6)});
        }
        std::vector<std::vector<DrawOp>> drawings;
        for (const Drawing& d : direct.sink.drawings) {
            drawings.push_back(OpsOf(d));
        }
        EXPECT_EQ(session.log.drawings, drawings);
        std::vector<std::string> decoded = session.log.lines;
        decoded.erase(std::remove(decoded.begin(), decoded.end(), overflow), decoded.end());
        EXPECT_EQ(decoded, direct.sink.lines);
    }
}

// After the receiver's idle timeout the kernel sends a timeout word, then with the next pulse
// a space: the whole gap before 5.18, only the time since the timeout from then on. Either
// way the capture measures one space of the whole gap, here one that reports the held frame.
TEST_F(KernelIrTest, OneIdleGapIsOneSpaceByTheRunningKernelsRule) {
    struct Case {
        const char* what;
        const char* release;
        std::vector<std::uint32_t> gap;
    };
    const std::vector<std::uint32_t> sinceTimeout{Timeout(125'000), Space(131'500)};
    const std::vector<std::uint32_t> whole{Timeout(125'000), Space(256'500)};
    const Case cases[] = {
        {"today's kernel", "6.1.0-18-amd64", sinceTimeout},
        {"the first release with today's rule", "5.18.0", sinceTimeout},
        {"the last release with the old rule", "5.17.15-arch1-1", whole},
        {"an old kernel", "4.19.0-26-amd64", whole},
        {"a release that cannot be read is taken as today's", "unknown", sinceTimeout},
        {"today's kernel, a timeout and no space after it", "6.1.0", {Timeout(256'500)}},
        {"an old kernel, a timeout and no space after it", "5.10.0", {Timeout(256'500)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seam_.RunningKernel(c.release);
        Words w;
        w.Gap(100'000).Nec(0x04, 0x08);
        const std::vector<test::MeasuredPeriod> press = PeriodsOf(w.words, false);
        for (const std::uint32_t word : c.gap) {
            w.Word(word);
        }
        w.Word(Pulse(562));
        std::vector<test::MeasuredPeriod> expected = press;
        expected.push_back({false, 256'500.0});
        expected.push_back({true, 562.0});

        Session session(*opener_);
        ASSERT_TRUE(session.ok());
        ASSERT_TRUE(receiver_.Write(w.words));
        ASSERT_TRUE(session.WaitForPeriods(expected.size()));
        session.Stop();
        EXPECT_EQ(session.log.periods, expected);
        EXPECT_EQ(session.log.lines, std::vector<std::string>{kFrame0408});
    }
}

// poll() reports words that another reader of the device takes first: the read finds nothing
// (EAGAIN), which is no lost signal; the capture waits on and measures what comes next.
TEST_F(KernelIrTest, ReadThatFindsNothingAfterPollIsNoLostSignal) {
    Session session(*opener_);
    ASSERT_TRUE(session.ok());
    seam_.ReadsFindNothing(3);
    const Words press = Words().Gap(100'000).Nec(0x04, 0x08).Gap(40'000).Repeat().Gap(96'000);
    ASSERT_TRUE(receiver_.Write(press.words));
    const std::vector<test::MeasuredPeriod> periods = PeriodsOf(press.words, false);
    ASSERT_TRUE(session.WaitForPeriods(periods.size()));
    session.Stop();
    EXPECT_FALSE(session.log.ended);
    EXPECT_EQ(session.log.periods, periods);
    EXPECT_EQ(session.log.lines, std::vector<std::string>{kRepeat0408});
}

TEST_F(KernelIrTest, UnpluggedReceiverEndsTheCaptureWithTheLostSignalLine) {
    const std::size_t before = test::OpenDescriptorCount();
    {
        Session session(*opener_);
        ASSERT_TRUE(session.ok());
        const Words press = Words().Nec(0x04, 0x08).Gap(40'000).Repeat().Gap(96'000);
        ASSERT_TRUE(receiver_.Write(press.words));
        ASSERT_TRUE(session.WaitForPeriods(PeriodsOf(press.words, false).size()));
        receiver_.Unplug();
        ASSERT_TRUE(WaitUntil([&] { return session.log.ended.load(); }));
        session.Stop();
        EXPECT_EQ(session.log.lines,
                  (std::vector<std::string>{kRepeat0408, "Сигнал порта потерян:lirc0"}));
    }
    EXPECT_EQ(test::OpenDescriptorCount(), before - 1);  // the receiver's master is gone too
}

// Stop while the capture sleeps in its read, many times over: how long Stop takes, and that
// every cycle closes what it opened. Timing is reported, not asserted, beyond a hang guard.
TEST_F(KernelIrTest, StopEndsABlockedReadPromptlyAndLeavesNothingOpen) {
    constexpr int kCycles = 1000;
    const std::size_t before = test::OpenDescriptorCount();
    std::vector<double> stopUs;
    stopUs.reserve(kCycles);
    for (int i = 0; i < kCycles; ++i) {
        Session session(*opener_);
        ASSERT_TRUE(session.ok());
        ASSERT_TRUE(receiver_.Write({Pulse(560)}));
        ASSERT_TRUE(session.WaitForPeriods(1));
        const pid_t thread = session.log.thread.load();
        ASSERT_TRUE(WaitUntil([&] { return Sleeping(thread); }));
        const auto start = Clock::now();
        session.Stop();
        stopUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        ASSERT_EQ(session.log.periods.size(), 1U);
        ASSERT_TRUE(session.log.lines.empty());
        ASSERT_TRUE(test::DescriptorsOn(receiver_.SlavePath()).empty());
    }
    const std::size_t after = test::OpenDescriptorCount();

    // And Stop right after the start, before the first read may have begun.
    for (int i = 0; i < kCycles; ++i) {
        Session session(*opener_);
        ASSERT_TRUE(session.ok());
        session.Stop();
    }

    std::vector<double> sorted = stopUs;
    std::sort(sorted.begin(), sorted.end());
    const double worst = sorted.back();
    std::cout << "Stop while blocked in the read, " << kCycles << " cycles: median "
              << sorted[sorted.size() / 2] << " us, 99th percentile "
              << sorted[sorted.size() * 99 / 100] << " us, worst " << worst
              << " us; descriptors before " << before << ", after " << after << ", after "
              << kCycles << " immediate stops " << test::OpenDescriptorCount() << "\n";
    RecordProperty("stop_worst_us", std::to_string(worst));
    EXPECT_EQ(after, before);
    EXPECT_EQ(test::OpenDescriptorCount(), before);
    EXPECT_LT(worst, 2e6);  // a hang, not a figure
}

// ---------------------------------------------------------------------------------------------
// nec-decode --port lircN under load, against a replay of the same periods

std::size_t LineCount(const std::string& path) {
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
    }
    return n;
}

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A recording as mode2 text for the replay, the words a receiver would deliver for it, and
// the periods --record must write back.
struct Recording {
    std::string name;
    std::string text;
    std::vector<std::uint32_t> words;
    std::vector<std::string> periods;
};

constexpr std::uint32_t kKernelTimeout = 125'000;

// The kernel marks the end of every burst with a timeout once the receiver has been idle that
// long, and delivers the rest of the gap as a space with the next pulse. The record holds
// the whole gap as one space.
void AddSpace(Recording& r, std::uint32_t us) {
    if (us > kKernelTimeout) {
        r.words.push_back(Timeout(kKernelTimeout));
        r.words.push_back(Space(us - kKernelTimeout));
    } else {
        r.words.push_back(Space(us));
    }
    r.periods.push_back("space " + std::to_string(us));
}

void AddPulse(Recording& r, std::uint32_t us) {
    r.words.push_back(Pulse(us));
    r.periods.push_back("pulse " + std::to_string(us));
}

// One of our own recordings, as the replay reads it (a timeout line is the idle gap).
Recording FromFile(const std::string& name) {
    Recording r{name, Contents(fs::path(NEC_TESTDATA_DIR) / "own" / name), {}, {}};
    std::istringstream in(r.text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        std::uint32_t us = 0;
        if (!(fields >> kind >> us)) {
            continue;
        }
        if (kind == "pulse") {
            AddPulse(r, us);
        } else {
            AddSpace(r, us);
        }
    }
    return r;
}

// Many presses at jittered timing: repeats, 16-bit addresses, each reported by an idle gap of
// 256 or 257 ms, and a wideband receiver's carrier report after every leader.
Recording Generated() {
    Recording r{"generated", "", {}, {}};
    test::NecEncoder press(test::NecTiming::Jittered(11));
    press.Space(100'000);
    for (int k = 0; k < 24; ++k) {
        const auto b = static_cast<std::uint8_t>(k * 11);
        if (k % 5 == 4) {
            press.Frame({0x34, 0x12, b, static_cast<std::uint8_t>(~b)});
        } else {
            press.Nec(static_cast<std::uint8_t>(k), b);
        }
        for (int i = 0; i < k % 4; ++i) {
            press.Space(40'000).Repeat();
        }
        press.Space(k % 2 == 0 ? 256'600 : 257'700);
    }
    press.Mark(9000).Space(4500);
    for (const test::TimedPeriod& p : press.Periods()) {
        const auto us = static_cast<std::uint32_t>(std::lround(p.us));
        if (p.mark) {
            AddPulse(r, us);
            if (us >= 7000) {
                r.words.push_back(Carrier(38'000));
            }
        } else {
            AddSpace(r, us);
        }
        r.text += r.periods.back() + "\n";
    }
    return r;
}

// Spins on every core but the capture's share while it lives.
class BusyMachine {
  public:
    explicit BusyMachine(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            threads_.emplace_back([this] {
                std::uint64_t x = 1;
                while (!done_.load(std::memory_order_relaxed)) {
                    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
                }
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
        }
    }
    ~BusyMachine() {
        done_ = true;
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

  private:
    std::atomic<bool> done_{false};
    std::atomic<std::uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

std::vector<std::string> PngsIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(KernelIrTest, UnderLoadTheReceiverDecodesExactlyAsAReplayOfTheSamePeriods) {
    std::vector<std::unique_ptr<FakeReceiver>> receivers;  // the seam keeps them until the end
    for (const Recording& recording : {FromFile("clean-repeats.mode2"), Generated()}) {
        SCOPED_TRACE(recording.name);
        // A receiver of its own: the last one was unplugged.
        FakeReceiver& receiver = *receivers.emplace_back(std::make_unique<FakeReceiver>());
        ASSERT_TRUE(receiver.ok());
        seam_.Add(receiver);
        const std::string port = "lirc" + std::to_string(receivers.size());
        Link(port, receiver.SlavePath());
        const fs::path live = root_ / ("live-" + recording.name);
        const fs::path replayed = root_ / ("replay-" + recording.name);
        fs::create_directories(live);
        fs::create_directories(replayed);
        const std::string record = (live / "record.mode2").string();

        // The replay of the recording: lines, frame listings and pictures.
        std::vector<std::string> replayLines;
        tool::ToolSink sink(
            [&](std::string_view line) {
                replayLines.emplace_back(line);
                return true;
            },
            tool::ReplayOptions{replayed.string(), true});
        tool::MemorySource source(recording.text);
        ASSERT_EQ(tool::ReplayStream(source, recording.name, sink), "");

        // The same periods as a receiver's words, while every core is kept busy: the capture
        // wakes late and pauses 50 ms after every report, and the words wait in the device.
        TempStream out;
        TempStream err;
        ASSERT_NE(out.file, nullptr);
        ASSERT_NE(err.file, nullptr);
        const auto opener = MakeSystemPortOpener(Roots());
        SystemSleeper reportPause;
        NoSleeper startWait;
        tool::LiveOptions options;
        options.port = port;
        options.frames = true;
        options.pngDir = live.string();
        options.record = record;
        int status = -1;
        const auto started = Clock::now();
        {
            const BusyMachine busy(std::max(2U, std::thread::hardware_concurrency()) * 2);
            std::thread kernel([&] {
                // Once the capture holds the device: the words in odd-sized pieces, then the
                // receiver pulled out once all of them have been measured.
                std::mt19937 rng(5);
                std::uniform_int_distribution<std::size_t> piece(1, 97);
                if (WaitUntil([&] { return !test::DescriptorsOn(receiver.SlavePath()).empty(); })) {
                    std::vector<char> bytes(recording.words.size() * sizeof(std::uint32_t));
                    std::memcpy(bytes.data(), recording.words.data(), bytes.size());
                    for (std::size_t at = 0; at < bytes.size();) {
                        const std::size_t n = std::min(piece(rng), bytes.size() - at);
                        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
                        EXPECT_TRUE(
                            receiver.WriteBytes({from, from + static_cast<std::ptrdiff_t>(n)}));
                        at += n;
                    }
                    EXPECT_TRUE(
                        WaitUntil([&] { return LineCount(record) >= recording.periods.size(); }));
                }
                receiver.Unplug();
            });
            status = tool::RunLive(
                options, {*opener, SystemClock(), reportPause, out.file, err.file, &startWait});
            kernel.join();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

        EXPECT_EQ(status, 1) << err.Text();  // the signal was lost: unplugged
        std::vector<std::string> lines = SplitLines(out.Text());
        ASSERT_GE(lines.size(), 3U);
        EXPECT_EQ(lines.front(), "Запущен порт: " + port);
        EXPECT_EQ(lines[lines.size() - 2], "Сигнал порта потерян:" + port);
        EXPECT_EQ(lines.back(), "Остановлен:" + port);
        lines.erase(lines.end() - 2, lines.end());
        lines.erase(lines.begin());
        EXPECT_EQ(lines, replayLines);

        // Pixel for pixel: the same PNGs, byte for byte.
        std::vector<std::string> pngs = PngsIn(live);
        pngs.erase(std::remove(pngs.begin(), pngs.end(), "record.mode2"), pngs.end());
        EXPECT_EQ(pngs, PngsIn(replayed));
        EXPECT_FALSE(pngs.empty());
        std::size_t samePictures = 0;
        for (const std::string& png : pngs) {
            const bool same = Contents(live / png) == Contents(replayed / png);
            EXPECT_TRUE(same) << png;
            samePictures += same ? 1 : 0;
        }

        // The record holds the kernel's own microseconds.
        std::ifstream recorded(record);
        std::vector<std::string> periods;
        for (std::string line; std::getline(recorded, line);) {
            periods.push_back(line);
        }
        EXPECT_EQ(periods, recording.periods);

        std::cout << recording.name << ": " << recording.words.size() << " words, "
                  << recording.periods.size() << " periods, " << lines.size()
                  << " lines equal to the replay's, " << samePictures << " of " << pngs.size()
                  << " pictures identical; " << seconds << " s with "
                  << std::max(2U, std::thread::hardware_concurrency()) * 2 << " busy threads\n";
    }
}

}  // namespace
}  // namespace nec::serial
