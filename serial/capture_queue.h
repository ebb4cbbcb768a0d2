// The capture thread's output crossing to the window's thread: a lock-free single-producer,
// single-consumer queue of fixed-size events. The capture side never locks, allocates or
// waits; the window side drains in order.
//
// Design: the capture thread owns the producer side (pushes, the reserved last line, the end
// flag's raising, the lost count's increments); the window's thread owns the consumer side
// (peeks and pops, the end flag's lowering, the lost count's reading, re-arming the wake-up).
// The end and the thread's last line never take a queue slot, so a full queue cannot lose
// them: they wait beside it and are applied after everything the thread queued before them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "decoder/drawing.h"
#include "decoder/output.h"

namespace nec::serial {

// Wakes the consumer. Must not block or allocate: it runs on the capture thread.
class Waker {
  public:
    virtual void Wake() = 0;

  protected:
    ~Waker() = default;
};

// Everything the capture thread hands over. Besides the decoder's output (lines, drawings,
// completed frames) it tells each period it measured and that it has ended on its own.
class CaptureOutput : public OutputSink {
  public:
    // Observation only: a period was measured, just before the decoder is told of it.
    // mark: a mark ended (else a space); ticks: its length in counter ticks, not microseconds
    // (the form converts them for FormView::PeriodMeasured).
    virtual void PeriodMeasured(bool mark, double ticks) = 0;
    // The thread's last line (why it ended), told just before CaptureEnded. A consumer that must
    // never lose it carries it beside its queue; for any other it is an ordinary line.
    virtual void AppendLastLine(std::string_view line) { AppendLine(line); }
    // The line failed (device gone, no modem lines) or the counter is unusable; the thread
    // has handed over its line and is exiting. The window returns to idle as if Stop.
    virtual void CaptureEnded() = 0;

  protected:
    ~CaptureOutput() = default;
};

inline constexpr std::size_t kMaxEventText = 512;

// One typed event in a queue slot. A new kind is added here, in CaptureQueue's producer
// methods and in the one consumer that dispatches on it (the form logic).
struct CaptureEvent {
    enum class Kind : std::uint8_t { Line, Drawing, Frame, Period, Ended };

    // Built in place in the queue's slot by a filler, so only the used part of the arrays is
    // written.
    template <class Fill>
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    CaptureEvent(std::in_place_t /*tag*/, Fill& fill) {
        fill(*this);
    }

    Kind kind;
    std::uint16_t count;    // Line: bytes of text; Drawing: operations
    bool mark;              // Period: a mark ended (else a space)
    double ticks;           // Period: its length in counter ticks
    FrameBytesArray frame;  // Frame: the four bytes as received
    std::array<char, kMaxEventText> text;
    std::array<DrawOp, kMaxDrawOps> ops;

    [[nodiscard]] std::string_view Text() const { return {text.data(), count}; }
};

// Which kinds of observation the consumer wants; the others are never queued, so they cost
// the capture nothing and take no slot.
struct CaptureQueueOptions {
    bool frames = false;   // FrameCompleted
    bool periods = false;  // PeriodMeasured
};

// Defined in capture_queue.cpp; keeps moodycamel's header out of every includer.
namespace detail {
class EventRing;
}

// Producer: the capture thread (one at a time; a new capture may reuse the queue once the
// previous thread has been joined). Consumer: the window's thread.
class CaptureQueue final : public CaptureOutput {
  public:
    // capacity events are allocated up front; the producer never allocates afterwards.
    CaptureQueue(std::size_t capacity, Waker& waker, CaptureQueueOptions options = {});
    ~CaptureQueue();
    CaptureQueue(const CaptureQueue&) = delete;
    CaptureQueue& operator=(const CaptureQueue&) = delete;

    // Producer side. When the queue is full the event is counted as lost instead of waiting.
    void AppendLine(std::string_view line) override;
    void Draw(const Drawing& drawing) override;
    void FrameCompleted(const FrameBytesArray& bytes) override;
    void PeriodMeasured(bool mark, double ticks) override;
    // Never lost and never counted: kept in a reserved slot beside the queue.
    void AppendLastLine(std::string_view line) override;
    // Never lost: raises the end flag and always wakes the consumer.
    void CaptureEnded() override;

    // Consumer side: hands every queued event, in order, to apply(const CaptureEvent&), then
    // re-arms the wake-up. Once the capture has ended, the queue's last events are followed by
    // its last line (a Line event, if it told one) and an Ended event. Returns the number of
    // events applied.
    template <class Apply>
    std::size_t Drain(Apply&& apply) {
        std::size_t n = 0;
        for (;;) {
            n += DrainRing(apply);
            armed_.store(true, std::memory_order_seq_cst);
            // An event pushed between the last Front() and re-arming found the flag down and
            // woke no one: look once more.
            if (Front() == nullptr) {
                break;
            }
            armed_.store(false, std::memory_order_relaxed);
        }
        if (ended_.exchange(false, std::memory_order_acquire)) {
            // Everything the thread queued before its end is visible now; some of it may have
            // come after the look above, so it goes first.
            n += DrainRing(apply);
            if (end_->count > 0) {
                end_->kind = CaptureEvent::Kind::Line;
                apply(*end_);
                ++n;
            }
            end_->kind = CaptureEvent::Kind::Ended;
            end_->count = 0;  // the next capture starts without a last line
            apply(*end_);
            ++n;
        }
        return n;
    }

    // Consumer side: events lost to a full queue since the last call.
    std::uint64_t TakeLost() { return lost_.exchange(0, std::memory_order_relaxed); }

  private:
    [[nodiscard]] const CaptureEvent* Front() const;
    void Pop();
    template <class Apply>
    std::size_t DrainRing(Apply& apply) {
        std::size_t n = 0;
        while (const CaptureEvent* e = Front()) {
            apply(*e);
            Pop();
            ++n;
        }
        return n;
    }
    template <class Fill>
    void Push(Fill&& fill);

    detail::EventRing* ring_;
    // The reserved slot of the last line and the end: written by the producer before it raises
    // ended_, read and reset by the consumer after it has lowered it.
    CaptureEvent* end_;
    Waker& waker_;
    CaptureQueueOptions options_;
    std::atomic<bool> armed_{true};
    std::atomic<bool> ended_{false};
    std::atomic<std::uint64_t> lost_{0};
};

}  // namespace nec::serial
