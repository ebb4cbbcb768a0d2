// nec-decode --port in-process: a scripted port in virtual time or a pseudo-terminal, output
// to temporary files, stopped by a real SIGTERM.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "serial/messages.h"
#include "tests/support/fake_line.h"
#include "tests/support/kernel_like_seam.h"
#include "tests/support/pseudo_terminal.h"
#include "tools/nec_decode/live.h"
#include "tools/nec_decode/replay.h"

namespace nec::tool {
namespace {

namespace fs = std::filesystem;
using test::ScriptEnd;
using test::VirtualTime;
using test::Waveform;
using test::WindowsLikePort;

constexpr std::int64_t kStart = 987'654'321'0;
const std::string kRepeat = "Адрес: 04 Команда:08 REPEAT";

std::string ReadAll(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
        text.append(buffer.data(), n);
    }
    return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Hands out one prepared port, or fails like a missing device.
class OneShotOpener final : public serial::PortOpener {
  public:
    explicit OneShotOpener(std::unique_ptr<serial::Port> port) : port_(std::move(port)) {}
    serial::OpenResult Open(const std::string& /*name*/) override {
        serial::OpenResult r;
        if (port_ == nullptr) {
            r.error = serial::OpenError::NotFound;
            return r;
        }
        r.port = std::move(port_);
        return r;
    }

  private:
    std::unique_ptr<serial::Port> port_;
};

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

class LiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("nec-live-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        out_ = std::tmpfile();
        err_ = std::tmpfile();
        ASSERT_NE(out_, nullptr);
        ASSERT_NE(err_, nullptr);
    }
    void TearDown() override {
        std::fclose(out_);
        std::fclose(err_);
        fs::remove_all(dir_);
    }

    // Plays the waveform through RunLive and stops it with SIGTERM when the script is done.
    int Play(const std::vector<test::Edge>& edges, LiveOptions options) {
        auto port = std::make_unique<WindowsLikePort>(time_, edges, unusedStop_, ScriptEnd::Block);
        port->blocked = &scriptDone_;
        OneShotOpener opener(std::move(port));
        const TerminateWhenDone terminate(scriptDone_);
        options.port = "ttyS9";
        return RunLive(options, {opener, time_, time_, out_, err_});
    }

    fs::path dir_;
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
    VirtualTime time_{kStart};
    std::atomic<bool> unusedStop_{false};
    std::atomic<bool> scriptDone_{false};
};

TEST_F(LiveTest, PrintsLinesAndFramesAndRecordsWhatReplayDecodesAlike) {
    Waveform w(kStart, 0, serial::kMsCtsOn);
    w.Space(100'000).Nec(0x04, 0x08).Space(40'000);
    for (int i = 0; i < 3; ++i) {
        w.Repeat().Space(96'000);
    }
    w.Nec(0x45, 0x1A).Space(256'500).Mark(562.5).Space(30'000);
    LiveOptions options;
    options.frames = true;
    options.record = (dir_ / "rec.mode2").string();
    options.pngDir = dir_.string();
    ASSERT_EQ(Play(w.Edges(), options), 0) << ReadAll(err_);

    const std::vector<std::string> lines = SplitLines(ReadAll(out_));
    EXPECT_EQ(lines, (std::vector<std::string>{"Запущен порт: ttyS9",
                                               "frame 04 FB 08 F7 nec A=04 C=08", kRepeat, kRepeat,
                                               kRepeat, "frame 45 BA 1A E5 nec A=45 C=1A",
                                               "Адрес: 45 Команда:1A", "Остановлен:ttyS9"}));
    EXPECT_TRUE(fs::exists(dir_ / "frame-0001.png"));
    EXPECT_FALSE(fs::exists(dir_ / "frame-0002.png"));

    // The recording replays to the same decoder output.
    std::vector<std::string> replayed;
    ToolSink sink(
        [&](std::string_view line) {
            replayed.emplace_back(line);
            return true;
        },
        ReplayOptions{"", true});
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
    ASSERT_EQ(Play(LongOneSpaces().Edges(), options), 0) << ReadAll(err_);
    const std::vector<std::string> lines = SplitLines(ReadAll(out_));
    ASSERT_EQ(lines.size(), 4U) << ReadAll(out_);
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
    EXPECT_EQ(ReadAll(err_), "");
}

TEST_F(LiveTest, WithoutJsonTheDiagnosisIsOneLineOnStandardError) {
    ASSERT_EQ(Play(LongOneSpaces().Edges(), {}), 0) << ReadAll(err_);
    EXPECT_EQ(SplitLines(ReadAll(out_)),
              (std::vector<std::string>{"Запущен порт: ttyS9", "Остановлен:ttyS9"}));
    const std::vector<std::string> notes = SplitLines(ReadAll(err_));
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
    EXPECT_EQ(SplitLines(ReadAll(out_)),
              (std::vector<std::string>{"Запущен порт: ttyS9", kRepeat, "Остановлен:ttyS9"}));
}

TEST_F(LiveTest, OpenFailureGivesTheWindowsLineOnStandardError) {
    OneShotOpener opener(nullptr);
    LiveOptions options;
    options.port = "ttyUSB3";
    EXPECT_EQ(RunLive(options, {opener, time_, time_, out_, err_}), 1);
    EXPECT_EQ(ReadAll(out_), "");
    // Its own message names the port, in the window's words.
    EXPECT_EQ(ReadAll(err_),
              "nec-decode: ttyUSB3: " + std::string(serial::text::kPortMissing) + "\n");
}

TEST_F(LiveTest, BadFolderOrRecordingIsRefusedBeforeOpening) {
    OneShotOpener opener(nullptr);
    LiveOptions options;
    options.port = "ttyUSB3";
    options.pngDir = (dir_ / "missing").string();
    EXPECT_EQ(RunLive(options, {opener, time_, time_, out_, err_}), 2);
    options.pngDir.clear();
    options.record = (dir_ / "missing" / "rec.mode2").string();
    EXPECT_EQ(RunLive(options, {opener, time_, time_, out_, err_}), 2);
    EXPECT_EQ(ReadAll(out_), "");
}

TEST_F(LiveTest, PseudoTerminalEndsWithTheLostSignalLine) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::array<char, 128> slave{};
    ASSERT_EQ(::ptsname_r(master, slave.data(), slave.size()), 0);
    ASSERT_EQ(::symlink(slave.data(), (dir_ / "ttyFAKE1").c_str()), 0);
    const auto opener = serial::MakeSystemPortOpener({"/nonexistent", dir_.string()});
    SystemSleeper sleeper;
    LiveOptions options;
    options.port = "ttyFAKE1";
    EXPECT_EQ(RunLive(options, {*opener, serial::SystemClock(), sleeper, out_, err_}), 1);
    EXPECT_EQ(SplitLines(ReadAll(out_)),
              (std::vector<std::string>{"Запущен порт: ttyFAKE1", "Сигнал порта потерян:ttyFAKE1",
                                        "Остановлен:ttyFAKE1"}));
    ::close(master);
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
    const auto opener = serial::MakeSystemPortOpener({"/nonexistent", dir_.string()});
    LiveOptions options;
    options.port = "ttyFAKE1";
    options.frames = true;
    {
        const TerminateWhenDone terminate(scriptDone_);
        ASSERT_EQ(RunLive(options, {*opener, time_, time_, out_, err_}), 0) << ReadAll(err_);
    }
    EXPECT_EQ(SplitLines(ReadAll(out_)),
              (std::vector<std::string>{"Запущен порт: ttyFAKE1", "frame 04 FB 08 F7 nec A=04 C=08",
                                        "Адрес: 04 Команда:08", "frame 45 BA 1A E5 nec A=45 C=1A",
                                        "Адрес: 45 Команда:1A REPEAT", "Остановлен:ttyFAKE1"}));
}

}  // namespace
}  // namespace nec::tool
