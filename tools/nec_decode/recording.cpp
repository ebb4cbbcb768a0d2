#include "tools/nec_decode/recording.h"

#include <algorithm>
#include <limits>

namespace nec::tool {

RecordingReader::RecordingReader(ByteSource& source, std::optional<RecordingFormat> format)
    : lines_(source), parser_(format) {}

void RecordingReader::JoinGaps() {
    // Most lines hold no timeout, and nothing before the first one changes.
    const auto first = std::find_if(pending_.begin(), pending_.end(),
                                    [](const Period& p) { return p.kind == PeriodKind::Timeout; });
    auto kept = static_cast<std::size_t>(first - pending_.begin());
    bool gapOpen = false;  // the last period kept is a timeout's gap, open to more space
    for (auto it = first; it != pending_.end(); ++it) {
        const Period period = *it;
        if (period.kind == PeriodKind::Mark || (period.kind == PeriodKind::Space && !gapOpen)) {
            pending_[kept++] = period;
            gapOpen = false;
        } else if (!gapOpen) {
            pending_[kept++] = {PeriodKind::Space, period.micros};
            gapOpen = true;
        } else {
            if (kept == 1) {
                firstLine_ = lines_.LineNumber();  // a gap carried over ends on this line
            }
            std::uint64_t& gap = pending_[kept - 1].micros;
            gap = period.micros > std::numeric_limits<std::uint64_t>::max() - gap
                      ? std::numeric_limits<std::uint64_t>::max()
                      : gap + period.micros;
        }
    }
    pending_.resize(kept);
    if (gapOpen) {
        holding_ = true;
        held_ = pending_.back().micros;
        heldLine_ = kept == 1 ? firstLine_ : lines_.LineNumber();
        pending_.pop_back();
    }
}

bool RecordingReader::TakeHeldGap(std::span<const Period>& periods) {
    if (!holding_) {
        return false;
    }
    holding_ = false;
    pending_.assign(1, {PeriodKind::Space, held_});
    firstLine_ = heldLine_;
    periods = pending_;
    return true;
}

RecordingReader::Status RecordingReader::NextLine(std::span<const Period>& periods) {
    for (;;) {
        pending_.clear();
        std::string_view line;
        if (const LineReader::Status status = lines_.Next(line);
            status != LineReader::Status::Line) {
            // What was read before the end or the error still counts; an error comes next.
            if (status == LineReader::Status::Stopped) {
                return Status::Stopped;
            }
            if (TakeHeldGap(periods)) {
                return Status::Period;
            }
            return status == LineReader::Status::End ? Status::End : Status::Error;
        }
        const bool wasHolding = holding_;
        firstLine_ = lines_.LineNumber();
        if (wasHolding) {
            pending_.push_back({PeriodKind::Timeout, held_});
            firstLine_ = heldLine_;
            holding_ = false;
        }
        if (!parser_.Parse(line, lines_.LineNumber(), pending_)) {
            holding_ = wasHolding;
            lines_.Fail(parser_.Error());
            return TakeHeldGap(periods) ? Status::Period : Status::Error;
        }
        JoinGaps();
        if (!pending_.empty()) {
            periods = pending_;
            return Status::Period;
        }
    }
}

RecordingReader::Status RecordingReader::Next(Period& period) {
    if (nextPending_ == lineView_.size()) {
        nextPending_ = 0;
        if (const Status status = NextLine(lineView_); status != Status::Period) {
            lineView_ = {};
            return status;
        }
    }
    period = lineView_[nextPending_++];
    return Status::Period;
}

}  // namespace nec::tool
