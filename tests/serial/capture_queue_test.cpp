// CaptureQueue: order, loss instead of blocking, and wake-ups that are never lost.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/capture_queue.h"

namespace nec::serial {
namespace {

using namespace std::chrono_literals;
using Kind = CaptureEvent::Kind;

class CountingWaker final : public Waker {
  public:
    void Wake() override { ++wakes; }
    int wakes = 0;
};

std::string Describe(const CaptureEvent& e) {
    switch (e.kind) {
        case Kind::Line:
            return "line " + std::string(e.Text());
        case Kind::Drawing:
            return "drawing " + std::to_string(e.count) + " last at " +
                   std::to_string(e.ops[e.count - 1].left);
        case Kind::Frame:
            return "frame " + std::to_string(e.frame[0]) + " " + std::to_string(e.frame[3]);
        case Kind::Period:
            return std::string(e.mark ? "mark " : "space ") + std::to_string(e.ticks);
        case Kind::Ended:
            return "ended";
    }
    return {};
}

std::vector<std::string> DrainAll(CaptureQueue& queue) {
    std::vector<std::string> seen;
    queue.Drain([&](const CaptureEvent& e) { seen.push_back(Describe(e)); });
    return seen;
}

Drawing TwoOps(int left) {
    Drawing d;
    d.SetBrushColor(clLime);
    d.Rectangle({left, 23, left + 10, 30});
    return d;
}

TEST(CaptureQueueTest, KeepsOrderAcrossLinesDrawingsAndEnd) {
    CountingWaker waker;
    CaptureQueue queue(16, waker);
    queue.AppendLine("Адрес: 04 Команда:08");
    queue.Draw(TwoOps(10));
    queue.AppendLine("Адрес: 04 Команда:08 REPEAT");
    queue.Draw(TwoOps(20));
    queue.CaptureEnded();
    EXPECT_EQ(DrainAll(queue),
              (std::vector<std::string>{"line Адрес: 04 Команда:08", "drawing 2 last at 10",
                                        "line Адрес: 04 Команда:08 REPEAT", "drawing 2 last at 20",
                                        "ended"}));
    EXPECT_TRUE(DrainAll(queue).empty());
}

// Frames and periods are their own kinds, in order with the rest, and are queued only when the
// consumer asked for them: otherwise they cost the capture nothing and take no slot.
TEST(CaptureQueueTest, FramesAndPeriodsOnlyWhenAskedForAndInOrder) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        CountingWaker waker;
        CaptureQueue queue(16, waker, {asked, asked});
        queue.PeriodMeasured(true, 90000.0);
        queue.FrameCompleted({0x04, 0xFB, 0x08, 0xF7});
        queue.AppendLine("Адрес: 04 Команда:08");
        queue.PeriodMeasured(false, 5600.5);
        const std::vector<std::string> seen = DrainAll(queue);
        if (asked) {
            EXPECT_EQ(seen,
                      (std::vector<std::string>{"mark 90000.000000", "frame 4 247",
                                                "line Адрес: 04 Команда:08", "space 5600.500000"}));
        } else {
            EXPECT_EQ(seen, (std::vector<std::string>{"line Адрес: 04 Команда:08"}));
        }
        EXPECT_EQ(queue.TakeLost(), 0U);
    }
}

TEST(CaptureQueueTest, DrawingKeepsEveryOperation) {
    CountingWaker waker;
    CaptureQueue queue(2, waker);
    Drawing d;
    for (std::size_t i = 0; i < kMaxDrawOps; ++i) {
        d.FillRect({static_cast<int>(i), 0, static_cast<int>(i) + 1, 1});
    }
    queue.Draw(d);
    queue.Drain([&](const CaptureEvent& e) {
        ASSERT_EQ(e.count, kMaxDrawOps);
        EXPECT_TRUE(std::equal(d.ops.begin(), d.ops.end(), e.ops.begin()));
    });
}

TEST(CaptureQueueTest, OverlongLineIsCutToTheSlot) {
    CountingWaker waker;
    CaptureQueue queue(2, waker);
    queue.AppendLine(std::string(kMaxEventText + 100, 'x'));
    queue.Drain([](const CaptureEvent& e) { EXPECT_EQ(e.Text().size(), kMaxEventText); });
}

TEST(CaptureQueueTest, FullQueueCountsLossesAndKeepsTheOldest) {
    CountingWaker waker;
    CaptureQueue queue(8, waker);
    constexpr int kPushed = 1000;  // far beyond any rounding of the capacity
    for (int i = 0; i < kPushed; ++i) {
        queue.AppendLine(std::to_string(i));
    }
    const std::vector<std::string> kept = DrainAll(queue);
    ASSERT_GE(kept.size(), 8U);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i], "line " + std::to_string(i));
    }
    EXPECT_EQ(queue.TakeLost(), kPushed - kept.size());
    EXPECT_EQ(queue.TakeLost(), 0U);
    // Room again after the drain.
    queue.AppendLine("after");
    EXPECT_EQ(DrainAll(queue), std::vector<std::string>{"line after"});
}

TEST(CaptureQueueTest, WakesOnceWhenItTurnsNonEmptyAndAgainAfterADrain) {
    CountingWaker waker;
    CaptureQueue queue(16, waker);
    queue.AppendLine("a");
    queue.AppendLine("b");
    queue.Draw(TwoOps(5));
    EXPECT_EQ(waker.wakes, 1);
    DrainAll(queue);
    EXPECT_EQ(waker.wakes, 1);
    queue.AppendLine("c");
    EXPECT_EQ(waker.wakes, 2);
    // A drain that found something re-arms too.
    DrainAll(queue);
    queue.Draw(TwoOps(0));
    EXPECT_EQ(waker.wakes, 3);
}

// The end and the thread's last line wait beside the queue: a full queue loses neither, they
// come after everything kept before them, the consumer is woken for them, and the lost count
// holds only what was really dropped.
TEST(CaptureQueueTest, EndAndLastLineArriveThroughAFullQueue) {
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{8}}) {
        SCOPED_TRACE(capacity);
        CountingWaker waker;
        CaptureQueue queue(capacity, waker, {false, true});
        constexpr int kPushed = 1000;
        for (int i = 0; i < kPushed; ++i) {
            queue.PeriodMeasured(true, i);
        }
        EXPECT_EQ(waker.wakes, 1);
        queue.AppendLastLine("Сигнал порта потерян:ttyS9");
        queue.CaptureEnded();
        EXPECT_EQ(waker.wakes, 2) << "the end wakes the consumer even with a wake-up pending";

        const std::vector<std::string> seen = DrainAll(queue);
        ASSERT_GE(seen.size(), 3U);
        const std::size_t kept = seen.size() - 2;
        for (std::size_t i = 0; i < kept; ++i) {
            EXPECT_EQ(seen[i], "mark " + std::to_string(static_cast<double>(i)));
        }
        EXPECT_EQ(seen[kept], "line Сигнал порта потерян:ttyS9");
        EXPECT_EQ(seen[kept + 1], "ended");
        EXPECT_EQ(queue.TakeLost(), kPushed - kept);

        // The queue serves the next capture: an end without a last line, nothing stale.
        queue.CaptureEnded();
        EXPECT_EQ(DrainAll(queue), std::vector<std::string>{"ended"});
        EXPECT_TRUE(DrainAll(queue).empty());
        EXPECT_EQ(queue.TakeLost(), 0U);
    }
}

// A waker that drains the moment it is called: a wake-up sent before its event is in the
// queue (or before the end is raised) finds nothing, every time.
class DrainingWaker final : public Waker {
  public:
    void Wake() override {
        std::vector<std::string> found;
        queue->Drain([&](const CaptureEvent& e) { found.push_back(Describe(e)); });
        ++wakes;
        if (found.empty()) {
            ++emptyWakes;
        }
        seen.insert(seen.end(), found.begin(), found.end());
    }
    CaptureQueue* queue = nullptr;
    int wakes = 0;
    int emptyWakes = 0;
    std::vector<std::string> seen;
};

TEST(CaptureQueueTest, EveryWakeUpFindsItsEventAlreadyThere) {
    DrainingWaker waker;
    CaptureQueue queue(4, waker, {true, true});
    waker.queue = &queue;
    queue.AppendLine("a");
    queue.Draw(TwoOps(10));
    queue.FrameCompleted({0x04, 0xFB, 0x08, 0xF7});
    queue.PeriodMeasured(false, 560.0);
    queue.AppendLastLine("Сигнал порта потерян:ttyS9");
    queue.CaptureEnded();
    EXPECT_EQ(waker.wakes, 5);
    EXPECT_EQ(waker.emptyWakes, 0);
    EXPECT_EQ(waker.seen, (std::vector<std::string>{"line a", "drawing 2 last at 10", "frame 4 247",
                                                    "space 560.000000",
                                                    "line Сигнал порта потерян:ttyS9", "ended"}));
}

// The consumer sleeps until woken and never polls: a lost wake-up leaves it asleep with events
// queued, which the time-out turns into a failure instead of a hang.
class SignallingWaker final : public Waker {
  public:
    void Wake() override {
        const std::lock_guard lock(mutex);
        woken = true;
        cv.notify_one();
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
};

TEST(CaptureQueueTest, ProducerAndConsumerOnTwoThreadsLoseNoWakeUp) {
    SignallingWaker waker;
    CaptureQueue queue(64, waker);
    constexpr int kEvents = 200'000;
    std::thread producer([&] {
        for (int i = 0; i < kEvents; ++i) {
            if (i % 5000 == 0) {
                std::this_thread::yield();
            }
            queue.AppendLine(std::to_string(i));
        }
        queue.AppendLastLine("last");
        queue.CaptureEnded();
    });

    // Every event is either applied or counted lost; a loss needs a full queue, which only
    // pushes that wake the consumer can bring about. The end comes after all of them, with
    // the last line just before it.
    std::uint64_t received = 0;
    std::uint64_t lost = 0;
    int last = -1;
    bool inOrder = true;
    bool stalled = false;
    bool lastLine = false;
    bool ended = false;
    while (!ended) {
        {
            std::unique_lock lock(waker.mutex);
            if (!waker.cv.wait_for(lock, 10s, [&] { return waker.woken; })) {
                stalled = true;
                break;
            }
            waker.woken = false;
        }
        queue.Drain([&](const CaptureEvent& e) {
            inOrder = inOrder && !ended;
            if (e.kind == Kind::Ended) {
                inOrder = inOrder && lastLine;
                ended = true;
                return;
            }
            inOrder = inOrder && !lastLine;
            if (e.Text() == "last") {
                lastLine = true;
                return;
            }
            const int n = std::stoi(std::string(e.Text()));
            inOrder = inOrder && n > last;
            last = n;
            ++received;
        });
        lost += queue.TakeLost();
    }
    producer.join();
    EXPECT_FALSE(stalled) << "the consumer was not woken for queued events or the end";
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(lastLine);
    EXPECT_EQ(received + lost, std::uint64_t{kEvents});
    EXPECT_TRUE(DrainAll(queue).empty());
}

}  // namespace
}  // namespace nec::serial
