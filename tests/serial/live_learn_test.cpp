// nec-decode --port --learn in-process: a scripted port in virtual time, the learn session
// watching the measured periods and ending the capture itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "serial/messages.h"
#include "tests/support/fake_line.h"
#include "tests/support/text_files.h"
#include "tools/nec_decode/learn.h"
#include "tools/nec_decode/live.h"

namespace nec::tool {
namespace {

using test::OneShotOpener;
using test::ScriptEnd;
using test::SplitLines;
using test::VirtualTime;
using test::Waveform;
using test::WindowsLikePort;

constexpr std::int64_t kStart = 123'456'789'0;

// Standard input that never gets a line, or has ended before the capture started.
class QuietKeys final : public KeyInput {
  public:
    explicit QuietKeys(bool ended) : ended_(ended) {}
    void Start(serial::Waker& waker) override {
        if (ended_) {
            waker.Wake();  // as the reading thread does when it sees the end
        }
    }
    std::size_t TakeLines(bool& ended) override {
        ended = ended_;
        return 0;
    }

  private:
    bool ended_;
};

class LiveLearnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(out_.file, nullptr);
        ASSERT_NE(err_.file, nullptr);
    }
    // The script blocks the port when it has played: only the session can end this capture.
    int Play(const Waveform& w, Learner& learner) {
        auto port = std::make_unique<WindowsLikePort>(time_, w.Edges(), stop_, ScriptEnd::Block);
        OneShotOpener opener(std::move(port));
        LiveOptions options;
        options.port = "ttyS9";
        options.observer = &learner;
        // Start's wait takes no time: the script's clock starts where the capture does.
        return RunLive(options, {opener, time_, time_, out_.file, err_.file, &noWait_});
    }

    test::TempStream out_;
    test::TempStream err_;
    VirtualTime time_{kStart};
    NoSleeper noWait_;
    std::atomic<bool> stop_{false};
};

TEST_F(LiveLearnTest, EndsByItselfAfterTheLastName) {
    Waveform w(kStart, 0, serial::kMsCtsOn);
    w.Space(100'000).Nec(0x04, 0x08).Space(40'000).Repeat().Space(96'000);
    w.Space(300'000).Nec(0x04, 0x08).Space(300'000);  // again: refused
    w.Nec(0x04, 0x09).Space(300'000);
    w.Frame(0x86, 0x6B, 0x1C, 0xE3).Space(300'000);
    w.Nec(0x04, 0x0A).Space(300'000);  // after the last name: never asked for
    Learner learner({"KEY_POWER", "KEY_MUTE", "KEY_OK"}, err_.file,
                    std::make_unique<QuietKeys>(false));
    ASSERT_EQ(Play(w, learner), 0);
    learner.Finish();
    EXPECT_EQ(SplitLines(err_.Text()), (std::vector<std::string>{
                                           "Press KEY_POWER (1 of 3; Enter skips it, Ctrl+C ends)",
                                           "KEY_POWER: 0x0408 (nec)",
                                           "Press KEY_MUTE (2 of 3; Enter skips it, Ctrl+C ends)",
                                           "0x0408 is KEY_POWER already: not taken for KEY_MUTE",
                                           "Press KEY_MUTE (2 of 3; Enter skips it, Ctrl+C ends)",
                                           "KEY_MUTE: 0x0409 (nec)",
                                           "Press KEY_OK (3 of 3; Enter skips it, Ctrl+C ends)",
                                           "KEY_OK: 0x866b1c (necx)",
                                           "Learned 3 of 3 keys",
                                       }));
    ASSERT_EQ(learner.Result().keys.size(), 3U);
    EXPECT_EQ(learner.Result().repeats.size(), 1U);
    // The window's log went on as always, ending with the stop.
    const std::vector<std::string> log = SplitLines(out_.Text());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Запущен порт: ttyS9");
    EXPECT_EQ(log.back(), "Остановлен:ttyS9");
}

TEST_F(LiveLearnTest, EndOfInputEndsTheCapture) {
    Waveform w(kStart, 0, serial::kMsCtsOn);
    w.Space(100'000);
    Learner learner({"KEY_POWER"}, err_.file, std::make_unique<QuietKeys>(true));
    ASSERT_EQ(Play(w, learner), 0);
    learner.Finish();
    EXPECT_EQ(SplitLines(err_.Text()).back(), "Learned 0 of 1 keys; not learned: KEY_POWER");
    EXPECT_TRUE(learner.Result().keys.empty());
}

}  // namespace
}  // namespace nec::tool
