#include "tests/support/fake_line.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace nec::test {

using serial::kMsCtsOn;
using serial::kMsDsrOn;
using serial::kMsRingOn;
using serial::kMsRlsdOn;
using serial::WaitResult;

std::vector<Edge> Waveform::Edges() const {
    std::vector<Edge> out = edges_;
    out.push_back({t_, out.empty() || out.back().status == mark_ ? space_ : mark_});
    return out;
}

Waveform& Waveform::Add(std::uint32_t status, double us) {
    edges_.push_back({t_, status});
    t_ += static_cast<std::int64_t>(us * static_cast<double>(kTicksPerUs));
    return *this;
}

Waveform& Waveform::Encoded(NecEncoder& encoder) {
    for (const TimedPeriod& p : encoder.Take()) {
        Add(p.mark ? mark_ : space_, p.us);
    }
    return *this;
}

ScriptedLine::ScriptedLine(VirtualTime& time, std::vector<Edge> edges, std::atomic<bool>& stop,
                           ScriptEnd end, std::uint32_t initialStatus)
    : statusReadLimit(static_cast<int>(edges.size()) * 4 + 64),
      time_(time),
      stop_(stop),
      end_(end),
      edges_(std::move(edges)),
      initialStatus_(initialStatus) {
    std::uint32_t before = initialStatus;
    LineCounts counts;
    for (const Edge& e : edges_) {
        const std::uint32_t diff = before ^ e.status;
        const std::uint32_t lines = diff == 0 ? kMsCtsOn : diff;
        counts.cts += diff == 0 ? 2 : ((diff & kMsCtsOn) != 0 ? 1 : 0);
        counts.dsr += (lines & kMsDsrOn) != 0 ? 1 : 0;
        counts.ring += (lines & kMsRingOn) != 0 ? 1 : 0;
        counts.rlsd += (lines & kMsRlsdOn) != 0 ? 1 : 0;
        changed_.push_back(lines);
        countsAfter_.push_back(counts);
        before = e.status;
    }
}

namespace {

// Index of the first edge after tick t.
template <class Edges>
std::size_t After(const Edges& edges, std::int64_t t) {
    return static_cast<std::size_t>(
        std::upper_bound(edges.begin(), edges.end(), t,
                         [](std::int64_t at, const Edge& e) { return at < e.at; }) -
        edges.begin());
}

}  // namespace

std::uint32_t ScriptedLine::StatusAt(std::int64_t t) const {
    const std::size_t n = After(edges_, t);
    return n == 0 ? initialStatus_ : edges_[n - 1].status;
}

LineCounts ScriptedLine::CountsAt(std::int64_t t) const {
    const std::size_t n = After(edges_, t);
    return n == 0 ? LineCounts{} : countsAfter_[n - 1];
}

std::optional<std::int64_t> ScriptedLine::NextChange(std::int64_t from, std::uint32_t lines) const {
    for (std::size_t i = After(edges_, from - 1); i < edges_.size(); ++i) {
        if ((changed_[i] & lines) != 0) {
            return edges_[i].at;
        }
    }
    return std::nullopt;
}

bool ScriptedLine::ReadStatus(std::uint32_t& status) {
    if (const auto delay = statusDelays_.find(++statusReads); delay != statusDelays_.end()) {
        time_.now += delay->second;
    }
    if (statusReads > statusReadLimit) {
        ranAway = true;
        stop_.store(true);
    }
    if (failStatus_) {
        return false;
    }
    status = StatusAt(time_.now);
    return true;
}

void ScriptedLine::HoldUp() {
    while (heldUpThrough_ < statusReads) {
        if (const auto held = holdUps_.find(++heldUpThrough_); held != holdUps_.end()) {
            time_.now += held->second;
        }
    }
}

void ScriptedLine::StartWait() {
    HoldUp();
    ++waits;
    if (onWait) {
        onWait(waits);
    }
}

bool WindowsLikePort::SetCtsMask(std::uint32_t mask) {
    maskSet = mask;
    // What happens from the moment the mask is set on is an event.
    unseenFrom_ = time_.now;
    time_.now += heldUpAfterMask;
    return true;
}

WaitResult WindowsLikePort::WaitForCtsChange(std::uint32_t& events) {
    StartWait();
    if (const auto at = NextChange(unseenFrom_, kMsCtsOn)) {
        time_.now = std::max(time_.now, *at);
        unseenFrom_ = time_.now + 1;
        events = serial::kEvCts;
        return WaitResult::Changed;
    }
    switch (end_) {
        case ScriptEnd::Stop:
            stop_.store(true);
            return WaitResult::Interrupted;
        case ScriptEnd::FailWait:
            return WaitResult::Failed;
        case ScriptEnd::Block:
            if (blocked != nullptr) {
                blocked->store(true);
            }
            while (!interrupted_.exchange(false)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return WaitResult::Interrupted;
        case ScriptEnd::FailStatus:
            break;
    }
    failStatus_ = true;
    events = serial::kEvCts;
    return WaitResult::Changed;
}

KernelLikeLine::Wake KernelLikeLine::WaitForChange(std::uint32_t lines) {
    StartWait();
    waitedOn.push_back(lines);
    // The counters as they stand now are the baseline: only a later change wakes this wait.
    if (const auto at = NextChange(time_.now + 1, lines)) {
        time_.now = *at;
        return Wake::Changed;
    }
    switch (end_) {
        case ScriptEnd::Stop:
            stop_.store(true);
            return Wake::Interrupted;
        case ScriptEnd::FailWait:
            return Wake::Failed;
        case ScriptEnd::Block:
            if (blocked != nullptr) {
                blocked->store(true);
            }
            return Wake::Block;
        case ScriptEnd::FailStatus:
            break;
    }
    failStatus_ = true;
    return Wake::Changed;
}

int KernelLikeLine::ReadCounts(LineCounts& counts) {
    // Read before TIOCMIWAIT too: a hold-up after the last wake-up comes first.
    HoldUp();
    ++countReads;
    int code = 0;
    if (!counters) {
        code = ENOTTY;
    } else if (failedCountReads.count(countReads) != 0) {
        code = EIO;
    } else {
        counts = CountsAt(time_.now);
    }
    if (countReads == 1 && waits == 0) {
        time_.now += heldUpAfterMask;  // the first read is the mask set-up's
    }
    return code;
}

}  // namespace nec::test
