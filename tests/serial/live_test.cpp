// nec-decode --port in-process: a scripted port in virtual time or a pseudo-terminal, output
// to temporary files, stopped by a real SIGTERM.
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

#include "serial/messages.h"
#include "tests/support/fake_line.h"
#include "tests/support/kernel_like_seam.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"
#include "tools/nec_decode/live.h"
#include "tools/nec_decode/replay.h"

namespace nec::tool {
namespace {

namespace fs = std::filesystem;
using test::OneShotOpener;
using test::ReadFile;
using test::ScriptEnd;
using test::SplitLines;
using test::VirtualTime;
using test::Waveform;
using test::WindowsLikePort;

constexpr std::int64_t kStart = 987'654'321'0;
const std::string kRepeat = "Адрес: 04 Команда:08 REPEAT";

// Sends SIGTERM to the process once the script has played out. Every thread blocks it (the
// test's own before this thread starts, RunLive's capture thread by inheritance), so only
// RunLive's signalfd takes it.
class TerminateWhenDone {
  public:
    explicit TerminateWhenDone(const std::atomic<bool>& done) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
        thread_ = std::thread([&done] {
            while (!done.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ::kill(::getpid(), SIGTERM);
        });
    }
    ~TerminateWhenDone() {
        thread_.join();
        ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    TerminateWhenDone(const TerminateWhenDone&) = delete;
    TerminateWhenDone& operator=(const TerminateWhenDone&) = delete;

  private:
    sigset_t saved_{};
    std::thread thread_;
};

// A run that must end on its own: a SIGTERM after ten seconds ends it instead of a hang (the
// limit guards, it measures nothing), and says so.
class TerminateIfStuck {
  public:
    TerminateIfStuck() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
        thread_ = std::thread([this] {
            std::unique_lock lock(m_);
            if (!cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) {
                terminated = true;
                ::kill(::getpid(), SIGTERM);
            }
        });
    }
    // Called once the run has returned.
    void Done() {
        {
            const std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    ~TerminateIfStuck() {
        if (thread_.joinable()) {
            Done();
        }
        ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    TerminateIfStuck(const TerminateIfStuck&) = delete;
    TerminateIfStuck& operator=(const TerminateIfStuck&) = delete;

    std::atomic<bool> terminated{false};

  private:
    sigset_t saved_{};
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// A scripted port that tells the test when the capture thread has exited: a thread-specific
// key's destructor sets the flag as the thread ends.
class ThreadNoticingPort final : public serial::Port {
  public:
    ThreadNoticingPort(std::unique_ptr<WindowsLikePort> port, std::atomic<bool>& threadGone)
        : port_(std::move(port)), threadGone_(threadGone) {}
    bool SetCtsMask(std::uint32_t mask) override {
        static const pthread_key_t key = [] {
            pthread_key_t k{};
            ::pthread_key_create(&k,
                                 [](void* p) { static_cast<std::atomic<bool>*>(p)->store(true); });
            return k;
        }();
        ::pthread_setspecific(key, &threadGone_);
        return port_->SetCtsMask(mask);
    }
    serial::WaitResult WaitForCtsChange(std::uint32_t& events) override {
        return port_->WaitForCtsChange(events);
    }
    bool ReadModemStatus(std::uint32_t& status) override { return port_->ReadModemStatus(status); }
    void InterruptWait() override { port_->InterruptWait(); }

  private:
    std::unique_ptr<WindowsLikePort> port_;
    std::atomic<bool>& threadGone_;
};

// A held key for a long while: thousands of periods, far more than the queue holds.
Waveform LongHold() {
    Waveform w(kStart, 0, serial::kMsCtsOn);
    w.Space(100'000).Nec(0x04, 0x08).Space(40'000);
    for (int i = 0; i < 3000; ++i) {
        w.Repeat().Space(96'000);
    }
    return w;
}

// Every line of a recording is whole: "pulse N" or "space N" and its newline.
void ExpectWholeLines(const std::string& recording) {
    if (!recording.empty()) {
        EXPECT_EQ(recording.back(), '\n') << "the recording ends in the middle of a line";
    }
    static const std::regex kLine("(pulse|space) [0-9]+");
    for (const std::string& line : SplitLines(recording)) {
        EXPECT_TRUE(std::regex_match(line, kLine)) << line;
    }
}

class LiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(out_.file, nullptr);
        ASSERT_NE(err_.file, nullptr);
    }

    // Plays the waveform through RunLive and stops it with SIGTERM when the script is done.
    int Play(const std::vector<test::Edge>& edges, LiveOptions options) {
        auto port = std::make_unique<WindowsLikePort>(time_, edges, unusedStop_, ScriptEnd::Block);
        port->blocked = &scriptDone_;
        OneShotOpener opener(std::move(port));
        const TerminateWhenDone terminate(scriptDone_);
        options.port = "ttyS9";
        return RunLive(options, {opener, time_, time_, out_.file, err_.file});
    }

    test::TempDir dir_{"nec-live-test"};
    test::TempStream out_;
    test::TempStream err_;
    VirtualTime time_{kStart};
    std::atomic<bool> unusedStop_{false};
    std::atomic<bool> scriptDone_{false};
};

class LiveRecordTest : public LiveTest, public ::testing::WithParamInterface<bool> {};

// The recording does not depend on --frames: with it or without, every measured period.
TEST_P(LiveRecordTest, PrintsLinesAndFramesAndRecordsWhatReplayDecodesAlike) {
    const bool frames = GetParam();
    Waveform w(kStart, 0, serial::kMsCtsOn);
    w.Space(100'000).Nec(0x04, 0x08).Space(40'000);
    for (int i = 0; i < 3; ++i) {
        w.Repeat().Space(96'000);
    }
    w.Nec(0x45, 0x1A).Space(256'500).Mark(562.5).Space(30'000);
    LiveOptions options;
    options.frames = frames;
    options.record = (dir_ / "rec.mode2").string();
    options.pngDir = dir_.path().string();
    ASSERT_EQ(Play(w.Edges(), options), 0) << err_.Text();

    const std::vector<std::string> lines = SplitLines(out_.Text());
    std::vector<std::string> expected{"Запущен порт: ttyS9",
                                      "frame 04 FB 08 F7 nec A=04 C=08",
                                      kRepeat,
                                      kRepeat,
                                      kRepeat,
                                      "frame 45 BA 1A E5 nec A=45 C=1A",
                                      "Адрес: 45 Команда:1A",
                                      "Остановлен:ttyS9"};
    if (!frames) {
        std::erase_if(expected, [](const std::string& l) { return l.rfind("frame ", 0) == 0; });
    }
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(fs::exists(dir_ / "frame-0001.png"));
    EXPECT_FALSE(fs::exists(dir_ / "frame-0002.png"));

    // The recording replays to the same decoder output.
    std::vector<std::string> replayed;
    ToolSink sink(
        [&](std::string_view line) {
            replayed.emplace_back(line);
            return true;
        },
        ReplayOptions{"", frames});
    std::FILE* rec = std::fopen(options.record.c_str(), "r");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(ReplayStream(rec, "rec", sink), "");
    std::fclose(rec);
    EXPECT_EQ(replayed, std::vector<std::string>(lines.begin() + 1, lines.end() - 1));

    // Whole microseconds as measured: the idle space, then the leader and its space.
    std::ifstream recorded(options.record);
    std::vector<std::string> periods;
    for (std::string line; std::getline(recorded, line);) {
        periods.push_back(line);
    }
    ASSERT_GT(periods.size(), 5U);
    EXPECT_EQ(periods[1], "space 100000");
    EXPECT_EQ(periods[2], "pulse 9000");
    EXPECT_EQ(periods[3], "space 4500");
    EXPECT_EQ(periods[4], "pulse 562");
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutFrames, LiveRecordTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Frames" : "NoFrames";
                         });

// A remote whose one-spaces run 2.05 ms: the window's decoder reads each as a repeat code and
// misses the frame; the analysis decoder finds it from the measured periods.
Waveform LongOneSpaces() {
    test::NecTiming timing;
    timing.oneSpace = 2050.0;
    Waveform w(kStart, 0, serial::kMsCtsOn, timing);
    w.Space(100'000).Nec(0x04, 0x08).Space(40'000).Repeat().Space(96'000);
    return w;
}

TEST_F(LiveTest, JsonHasTheAnalysisDecodersFramesAndTheWindowsLines) {
    LiveOptions options;
    options.json = true;
    ASSERT_EQ(Play(LongOneSpaces().Edges(), options), 0) << err_.Text();
    const std::vector<std::string> lines = SplitLines(out_.Text());
    ASSERT_EQ(lines.size(), 4U) << out_.Text();
    EXPECT_TRUE(lines[0].starts_with(R"({"type":"window","line":"Запущен порт: ttyS9",)"));
    EXPECT_TRUE(lines[1].starts_with(
        R"({"type":"frame","protocol":"nec","bytes":"04fb08f7","scancode":"0x0408",)"))
        << lines[1];
    EXPECT_NE(lines[1].find(R"("leader_space_us":4500.0,)"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(R"("one_space_us":2050.0,)"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(R"("window":"missed","diagnosis":[{"period":"one-space of bit 2",)"
                            R"("us":2050,"window_ms":[1,1],"reads_ms":2,"by_us":51,)"),
              std::string::npos)
        << lines[1];
    // Its repeat code: the window's decoder held no frame to repeat.
    EXPECT_TRUE(lines[2].starts_with(R"({"type":"repeat","after_frame":true,)")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(R"("window":"missed","diagnosis":[]})")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with(R"({"type":"window","line":"Остановлен:ttyS9",)"));
    EXPECT_EQ(err_.Text(), "");
}

TEST_F(LiveTest, WithoutJsonTheDiagnosisIsOneLineOnStandardError) {
    ASSERT_EQ(Play(LongOneSpaces().Edges(), {}), 0) << err_.Text();
    EXPECT_EQ(SplitLines(out_.Text()),
              (std::vector<std::string>{"Запущен порт: ttyS9", "Остановлен:ttyS9"}));
    const std::vector<std::string> notes = SplitLines(err_.Text());
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_TRUE(notes[0].starts_with("nec-decode: ttyS9: frame 04fb08f7 at ")) << notes[0];
    EXPECT_NE(notes[0].find(" us: the window's decoder missed it; one-space of bit 2 2050 us: "
                            "over the 1 ms window (1000-1999 us) by 51 us, reads as 2 ms; "),
              std::string::npos)
        << notes[0];
}

TEST_F(LiveTest, InvertedReceiverNeedsInvert) {
    Waveform w(kStart, serial::kMsCtsOn, 0);
    w.Space(100'000).Nec(0x04, 0x08).Space(40'000).Repeat().Space(96'000);
    LiveOptions options;
    options.invert = true;
    ASSERT_EQ(Play(w.Edges(), options), 0);
    EXPECT_EQ(SplitLines(out_.Text()),
              (std::vector<std::string>{"Запущен порт: ttyS9", kRepeat, "Остановлен:ttyS9"}));
}

TEST_F(LiveTest, OpenFailureGivesTheWindowsLineOnStandardError) {
    OneShotOpener opener(nullptr);
    LiveOptions options;
    options.port = "ttyUSB3";
    EXPECT_EQ(RunLive(options, {opener, time_, time_, out_.file, err_.file}), 1);
    EXPECT_EQ(out_.Text(), "");
    // Its own message names the port, in the window's words.
    EXPECT_EQ(err_.Text(),
              "nec-decode: ttyUSB3: " + std::string(serial::text::kPortMissing) + "\n");
}

TEST_F(LiveTest, BadFolderOrRecordingIsRefusedBeforeOpening) {
    OneShotOpener opener(nullptr);
    LiveOptions options;
    options.port = "ttyUSB3";
    options.pngDir = (dir_ / "missing").string();
    EXPECT_EQ(RunLive(options, {opener, time_, time_, out_.file, err_.file}), 2);
    options.pngDir.clear();
    options.record = (dir_ / "missing" / "rec.mode2").string();
    EXPECT_EQ(RunLive(options, {opener, time_, time_, out_.file, err_.file}), 2);
    // An existing folder as the recording: refused too, and left as it is.
    options.record = dir_.path().string();
    EXPECT_EQ(RunLive(options, {opener, time_, time_, out_.file, err_.file}), 2);
    EXPECT_TRUE(fs::is_directory(dir_.path()));
    EXPECT_EQ(out_.Text(), "");
    // Each refused by its own message; the port was never tried (it would say it is missing).
    EXPECT_EQ(
        SplitLines(err_.Text()),
        (std::vector<std::string>{
            "nec-decode: " + (dir_ / "missing").string() + ": not an existing folder (--png-dir)",
            "nec-decode: " + (dir_ / "missing" / "rec.mode2").string() +
                ": its folder does not exist (--record)",
            "nec-decode: " + dir_.path().string() + ": is a folder, not a file (--record)"}));
}

// Standard output that cannot be written (a full device): the capture stops at once, status
// 2 and the system's reason.
TEST_F(LiveTest, FailingStandardOutputStopsWithTheSystemsReason) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    auto port =
        std::make_unique<WindowsLikePort>(time_, LongHold().Edges(), unusedStop_, ScriptEnd::Block);
    OneShotOpener opener(std::move(port));
    LiveOptions options;
    options.port = "ttyS9";
    TerminateIfStuck guard;
    const int status = RunLive(options, {opener, time_, time_, full, err_.file});
    guard.Done();
    std::fclose(full);
    EXPECT_FALSE(guard.terminated) << "it did not stop on its own";
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err_.Text(), "nec-decode: cannot write the output: No space left on device\n");
}

// A recording that cannot be written: status 2 with the failing write's own reason, while the
// capture's lines still reach standard output up to the stop.
TEST_F(LiveTest, FailingRecordingStopsWithTheSystemsReason) {
    auto port =
        std::make_unique<WindowsLikePort>(time_, LongHold().Edges(), unusedStop_, ScriptEnd::Block);
    OneShotOpener opener(std::move(port));
    LiveOptions options;
    options.port = "ttyS9";
    options.record = "/dev/full";
    TerminateIfStuck guard;
    const int status = RunLive(options, {opener, time_, time_, out_.file, err_.file});
    guard.Done();
    EXPECT_FALSE(guard.terminated) << "it did not stop on its own";
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err_.Text(),
              "nec-decode: /dev/full: cannot write the recording: No space left on device\n");
    const std::vector<std::string> lines = SplitLines(out_.Text());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Запущен порт: ttyS9");
    EXPECT_EQ(lines.back(), "Остановлен:ttyS9");
}

// A recording that fills up part way (a file size limit, as a full disk would): it ends at a
// whole line, never in the middle of one, and the message gives the write's own reason.
TEST_F(LiveTest, RecordingCutShortEndsAtAWholeLine) {
    constexpr rlim_t kLimit = 20'003;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {};
    struct sigaction savedXfsz {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &savedXfsz), 0);
    rlimit limited = saved;
    limited.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    auto port =
        std::make_unique<WindowsLikePort>(time_, LongHold().Edges(), unusedStop_, ScriptEnd::Block);
    OneShotOpener opener(std::move(port));
    LiveOptions options;
    options.port = "ttyS9";
    options.record = (dir_ / "rec.mode2").string();
    int status = -1;
    {
        TerminateIfStuck guard;
        status = RunLive(options, {opener, time_, time_, out_.file, err_.file});
        guard.Done();
        EXPECT_FALSE(guard.terminated) << "it did not stop on its own";
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &savedXfsz, nullptr);

    EXPECT_EQ(status, 2);
    EXPECT_EQ(err_.Text(),
              "nec-decode: " + options.record + ": cannot write the recording: File too large\n");
    const std::string recording = ReadFile(options.record);
    EXPECT_LE(recording.size(), kLimit);
    ExpectWholeLines(recording);
}

// Standard output into a pipe nobody reads until the capture has ended: the capture loses
// what the queue cannot hold, but never its end. Once the reader reads, the lost-signal line
// arrives, the form goes idle and the status is 1, with no signal needed.
TEST_F(LiveTest, EndOfACaptureThroughAStalledPipeIsNeverLost) {
    std::array<int, 2> fds{};
    ASSERT_EQ(::pipe(fds.data()), 0);
    // Full before the run starts: its first line already blocks the main thread.
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, '.');
    std::size_t prefilled = 0;
    for (ssize_t n = 0; (n = ::write(fds[1], filler.data(), filler.size())) > 0;) {
        prefilled += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, 0), 0);
    std::FILE* pipeOut = ::fdopen(fds[1], "w");
    ASSERT_NE(pipeOut, nullptr);

    std::atomic<bool> threadGone{false};
    auto scripted = std::make_unique<WindowsLikePort>(time_, LongHold().Edges(), unusedStop_,
                                                      ScriptEnd::FailWait);
    OneShotOpener opener(std::make_unique<ThreadNoticingPort>(std::move(scripted), threadGone));
    // Before any thread starts, so that every thread blocks the signal.
    TerminateIfStuck guard;
    // The reader stays stopped until the capture thread has handed over everything and gone.
    std::string piped;
    std::thread reader([&] {
        while (!threadGone.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::array<char, 4096> buffer{};
        for (ssize_t n = 0; (n = ::read(fds[0], buffer.data(), buffer.size())) > 0;) {
            piped.append(buffer.data(), static_cast<std::size_t>(n));
        }
    });

    LiveOptions options;
    options.port = "ttyS9";
    options.record = (dir_ / "rec.mode2").string();
    const int status = RunLive(options, {opener, time_, time_, pipeOut, err_.file});
    guard.Done();
    EXPECT_FALSE(guard.terminated) << "the end was lost: it waited until terminated";
    std::fclose(pipeOut);
    reader.join();
    ::close(fds[0]);

    EXPECT_EQ(status, 1) << err_.Text();
    ASSERT_GE(piped.size(), prefilled);
    const std::vector<std::string> lines = SplitLines(piped.substr(prefilled));
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(lines.front(), "Запущен порт: ttyS9");
    EXPECT_EQ(lines[lines.size() - 3], "Сигнал порта потерян:ttyS9");
    EXPECT_EQ(lines[lines.size() - 2].rfind(serial::text::kEventsLost, 0), 0U)
        << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "Остановлен:ttyS9");
    ExpectWholeLines(ReadFile(options.record));
}

TEST_F(LiveTest, PseudoTerminalEndsWithTheLostSignalLine) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::array<char, 128> slave{};
    ASSERT_EQ(::ptsname_r(master, slave.data(), slave.size()), 0);
    ASSERT_EQ(::symlink(slave.data(), (dir_ / "ttyFAKE1").c_str()), 0);
    const auto opener = serial::MakeSystemPortOpener({"/nonexistent", dir_.path().string()});
    SystemSleeper sleeper;
    LiveOptions options;
    options.port = "ttyFAKE1";
    EXPECT_EQ(RunLive(options, {*opener, serial::SystemClock(), sleeper, out_.file, err_.file}), 1);
    EXPECT_EQ(SplitLines(out_.Text()),
              (std::vector<std::string>{"Запущен порт: ttyFAKE1", "Сигнал порта потерян:ttyFAKE1",
                                        "Остановлен:ttyFAKE1"}));
    ::close(master);
}

// Start says at once when the port's driver will never report the signal, right after the
// line that names the port.
TEST_F(LiveTest, StartSaysWhenTheDriverNeverReportsCts) {
    const test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.LinkAs((dir_ / "ttyACM0").string()));
    struct stat st {};
    ASSERT_EQ(::stat(pty.SlavePath().c_str(), &st), 0);
    const fs::path device =
        dir_ / "sys" / "dev" / "char" /
        (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev))) / "device";
    fs::create_directories(device);
    fs::create_symlink("../../../../bus/usb/drivers/cdc_acm", device / "driver");
    const auto opener =
        serial::MakeSystemPortOpener({(dir_ / "sys").string(), dir_.path().string()});
    SystemSleeper sleeper;
    LiveOptions options;
    options.port = "ttyACM0";
    EXPECT_EQ(RunLive(options, {*opener, serial::SystemClock(), sleeper, out_.file, err_.file}), 1);
    EXPECT_EQ(SplitLines(out_.Text()),
              (std::vector<std::string>{
                  "Запущен порт: ttyACM0",
                  "Драйвер cdc_acm не сообщает об изменениях CTS, сигнал не будет виден:ttyACM0",
                  "Сигнал порта потерян:ttyACM0", "Остановлен:ttyACM0"}));
}

// The real Linux back end on a pseudo-terminal whose modem ioctls come from a kernel-like line
// in virtual time: a key pressed 40.8 ms after a frame report, while the capture still pauses
// for it, decodes. Its start space runs past the pause's end and is measured from there.
TEST_F(LiveTest, KeyPressedDuringTheReportPauseDecodesOnTheLinuxBackEnd) {
    const test::PseudoTerminal pty;
    ASSERT_TRUE(pty.LinkAs((dir_ / "ttyFAKE1").string()));
    Waveform w(kStart, 0, serial::kMsCtsOn);
    w.Space(100'000).Nec(0x04, 0x08).Space(256'500).Mark(562.5);  // the burst reports 04/08
    w.Space(40'237.5).Nec(0x45, 0x1A).Space(40'000).Repeat().Space(96'000);
    test::KernelLikeLine line(time_, w.Edges(), unusedStop_, ScriptEnd::Block);
    line.blocked = &scriptDone_;
    const test::KernelLikeSeam seam(line);
    const auto opener = serial::MakeSystemPortOpener({"/nonexistent", dir_.path().string()});
    LiveOptions options;
    options.port = "ttyFAKE1";
    options.frames = true;
    {
        const TerminateWhenDone terminate(scriptDone_);
        ASSERT_EQ(RunLive(options, {*opener, time_, time_, out_.file, err_.file}), 0)
            << err_.Text();
    }
    EXPECT_EQ(SplitLines(out_.Text()),
              (std::vector<std::string>{"Запущен порт: ttyFAKE1", "frame 04 FB 08 F7 nec A=04 C=08",
                                        "Адрес: 04 Команда:08", "frame 45 BA 1A E5 nec A=45 C=1A",
                                        "Адрес: 45 Команда:1A REPEAT", "Остановлен:ttyFAKE1"}));
}

}  // namespace
}  // namespace nec::tool
