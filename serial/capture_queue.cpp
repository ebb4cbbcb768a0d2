#include "serial/capture_queue.h"

// GCC before 14 has no __has_feature, so the queue leaves its ThreadSanitizer annotations off,
// and the sanitizer does not see the standalone fences the queue relies on. Defined here.
#if defined(__SANITIZE_THREAD__) && !defined(AE_TSAN_ANNOTATE_RELEASE)
extern "C" void AnnotateHappensBefore(const char* file, int line, void* address);
extern "C" void AnnotateHappensAfter(const char* file, int line, void* address);
namespace moodycamel {
inline int ae_tsan_global;
}
#define AE_TSAN_ANNOTATE_RELEASE() \
    AnnotateHappensBefore(__FILE__, __LINE__, static_cast<void*>(&::moodycamel::ae_tsan_global))
#define AE_TSAN_ANNOTATE_ACQUIRE() \
    AnnotateHappensAfter(__FILE__, __LINE__, static_cast<void*>(&::moodycamel::ae_tsan_global))
#endif

#include <readerwriterqueue.h>

#include <algorithm>
#include <cstring>

namespace nec::serial {
namespace detail {
class EventRing : public moodycamel::ReaderWriterQueue<CaptureEvent> {
  public:
    using ReaderWriterQueue::ReaderWriterQueue;
};
}  // namespace detail

namespace {
void FillEnd(CaptureEvent& e) {
    e.kind = CaptureEvent::Kind::Ended;
    e.count = 0;
}
}  // namespace

CaptureQueue::CaptureQueue(std::size_t capacity, Waker& waker, CaptureQueueOptions options)
    : ring_(new detail::EventRing(capacity)),
      end_(new CaptureEvent(std::in_place, FillEnd)),
      waker_(waker),
      options_(options) {}

CaptureQueue::~CaptureQueue() {
    delete end_;
    delete ring_;
}

template <class Fill>
void CaptureQueue::Push(Fill&& fill) {
    // try_emplace constructs in the preallocated slot and never allocates.
    if (!ring_->try_emplace(std::in_place, fill)) {
        lost_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (armed_.exchange(false, std::memory_order_seq_cst)) {
        waker_.Wake();
    }
}

void CaptureQueue::AppendLine(std::string_view line) {
    Push([line](CaptureEvent& e) {
        e.kind = CaptureEvent::Kind::Line;
        const std::size_t n = std::min(line.size(), e.text.size());
        std::memcpy(e.text.data(), line.data(), n);
        e.count = static_cast<std::uint16_t>(n);
    });
}

void CaptureQueue::Draw(const Drawing& drawing) {
    Push([&drawing](CaptureEvent& e) {
        e.kind = CaptureEvent::Kind::Drawing;
        std::copy_n(drawing.ops.begin(), drawing.count, e.ops.begin());
        e.count = drawing.count;
    });
}

void CaptureQueue::FrameCompleted(const FrameBytesArray& bytes) {
    if (!options_.frames) {
        return;
    }
    Push([&bytes](CaptureEvent& e) {
        e.kind = CaptureEvent::Kind::Frame;
        e.count = 0;
        e.frame = bytes;
    });
}

void CaptureQueue::PeriodMeasured(bool mark, double ticks) {
    if (!options_.periods) {
        return;
    }
    Push([mark, ticks](CaptureEvent& e) {
        e.kind = CaptureEvent::Kind::Period;
        e.count = 0;
        e.mark = mark;
        e.ticks = ticks;
    });
}

void CaptureQueue::AppendLastLine(std::string_view line) {
    const std::size_t n = std::min(line.size(), end_->text.size());
    std::memcpy(end_->text.data(), line.data(), n);
    end_->count = static_cast<std::uint16_t>(n);
}

void CaptureQueue::CaptureEnded() {
    ended_.store(true, std::memory_order_release);
    // Whatever the wake-up's arming says: a consumer that missed this would wait for ever.
    waker_.Wake();
}

const CaptureEvent* CaptureQueue::Front() const {
    return ring_->peek();
}

void CaptureQueue::Pop() {
    ring_->pop();
}

}  // namespace nec::serial
