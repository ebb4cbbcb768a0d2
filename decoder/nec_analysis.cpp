#include "decoder/nec_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nec::analysis {
namespace {

// Every duration is a multiple of one unit (562.5 us nominal), as the kernel's decoder writes
// them; the unit itself is measured from each leader, so slow and fast remotes decode alike.
constexpr double kNecLeaderMark = 16;
constexpr double kNecLeaderSpace = 8;
constexpr double kNecxLeaderMark = 8;
constexpr double kNecxLeaderSpace = 8;
constexpr double kRepeatSpace = 4;
constexpr double kBitMark = 1;
constexpr double kZeroSpace = 1;
constexpr double kOneSpace = 3;

// Margins, in units. A receiver that stretches marks shortens spaces by as much, so a leader is
// judged by its mark and space together: the unit comes from their sum, and the margins are
// chosen so that the three leaders (mark to space 2:1, 1:1 and 4:1) can never both fit one
// pair of periods, whatever the unit. The bit margins leave a dead band between a zero space
// (up to 1.6 units) and a one space (from 2.4 units), so a bit is never guessed.
constexpr double kFrameLeaderMargin = 1.5;
constexpr double kRepeatLeaderMargin = 1.0;
constexpr double kBitMargin = 0.6;

// Units accepted from a leader: NEC's 562.5 us at half to a little over twice its length.
constexpr double kUnitMin = 250;
constexpr double kUnitMax = 1250;

// A repeat code or a repeated frame belongs to the frame before it only if it begins this
// many units after that frame (or its last repeat code) ended; NEC repeats every 108 ms,
// which leaves a gap of about 171 units.
constexpr double kChainGap = 250;

constexpr int kFrameBits = 32;

bool EqMargin(double us, double nominal, double unit, double margin) {
    return std::abs(us - nominal * unit) <= margin * unit;
}

// The unit of a leader of the given shape, or 0 when the pair does not have that shape.
double LeaderUnit(double mark, double space, double nominalMark, double nominalSpace,
                  double margin) {
    const double unit = (mark + space) / (nominalMark + nominalSpace);
    if (unit < kUnitMin || unit > kUnitMax) {
        return 0;
    }
    if (!EqMargin(mark, nominalMark, unit, margin) ||
        !EqMargin(space, nominalSpace, unit, margin)) {
        return 0;
    }
    return unit;
}

std::uint32_t Clamp32(std::uint64_t us) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(us, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::string_view ProtocolName(Protocol protocol) {
    switch (protocol) {
        case Protocol::Nec:
            return "nec";
        case Protocol::NecX:
            return "necx";
        case Protocol::Nec32:
            return "nec32";
    }
    return "nec";
}

Scancode ScancodeOf(const FrameBytesArray& bytes) {
    const std::uint32_t address = bytes[0];
    const std::uint32_t addressInv = bytes[1];
    const std::uint32_t command = bytes[2];
    const std::uint32_t commandInv = bytes[3];
    if ((command ^ commandInv) != 0xFFU) {
        return {Protocol::Nec32, addressInv << 24U | address << 16U | commandInv << 8U | command};
    }
    if ((address ^ addressInv) != 0xFFU) {
        return {Protocol::NecX, address << 16U | addressInv << 8U | command};
    }
    return {Protocol::Nec, address << 8U | command};
}

Analyser::Analyser(Listener& listener) : listener_(listener) {}

void Analyser::Mark(std::uint64_t micros) {
    const std::uint64_t start = now_;
    now_ += micros;
    const auto us = static_cast<double>(micros);
    switch (stage_) {
        case Stage::BitMark:
            if (bitMark_.Holds(us)) {
                if (bits_ == kFrameBits) {
                    CompleteFrame(micros);
                } else {
                    periods_[2 + 2 * static_cast<std::size_t>(bits_)] = Clamp32(micros);
                    markSum_ += micros;
                    stage_ = Stage::BitSpace;
                }
                return;
            }
            break;
        case Stage::RepeatTrailer:
            if (bitMark_.Holds(us)) {
                CompleteRepeat(micros);
                return;
            }
            break;
        default:
            break;
    }
    // Whatever was being received is dropped; this mark may be the next leader.
    Restart(micros, start);
}

void Analyser::Space(std::uint64_t micros) {
    now_ += micros;
    const auto us = static_cast<double>(micros);
    switch (stage_) {
        case Stage::LeaderSpace:
            LeaderSpaceEnded(micros);
            return;
        case Stage::BitSpace: {
            const bool zero = zeroSpace_.Holds(us);
            if (!zero && !oneSpace_.Holds(us)) {
                break;
            }
            periods_[3 + 2 * static_cast<std::size_t>(bits_)] = Clamp32(micros);
            if (zero) {
                zeroSum_ += micros;
            } else {
                oneSum_ += micros;
                ++ones_;
                word_ |= 1U << static_cast<unsigned>(bits_);
            }
            ++bits_;
            stage_ = Stage::BitMark;
            return;
        }
        default:
            break;
    }
    stage_ = Stage::Idle;
}

void Analyser::Finish() {
    stage_ = Stage::Idle;
}

void Analyser::Restart(std::uint64_t markMicros, std::uint64_t start) {
    leaderMark_ = markMicros;
    leaderStart_ = start;
    stage_ = Stage::LeaderSpace;
}

void Analyser::LeaderSpaceEnded(std::uint64_t micros) {
    const auto mark = static_cast<double>(leaderMark_);
    const auto space = static_cast<double>(micros);
    if (const double unit =
            LeaderUnit(mark, space, kNecLeaderMark, kNecLeaderSpace, kFrameLeaderMargin);
        unit > 0) {
        BeginFrame(Leader::Nec, unit, micros);
        return;
    }
    if (const double unit =
            LeaderUnit(mark, space, kNecxLeaderMark, kNecxLeaderSpace, kFrameLeaderMargin);
        unit > 0) {
        BeginFrame(Leader::NecX, unit, micros);
        return;
    }
    if (const double unit =
            LeaderUnit(mark, space, kNecLeaderMark, kRepeatSpace, kRepeatLeaderMargin);
        unit > 0) {
        unit_ = unit;
        repeatSpace_ = micros;
        bitMark_ = {(kBitMark - kBitMargin) * unit, (kBitMark + kBitMargin) * unit};
        stage_ = Stage::RepeatTrailer;
        return;
    }
    stage_ = Stage::Idle;
}

void Analyser::BeginFrame(Leader leader, double unit, std::uint64_t space) {
    leader_ = leader;
    unit_ = unit;
    bitMark_ = {(kBitMark - kBitMargin) * unit, (kBitMark + kBitMargin) * unit};
    zeroSpace_ = {(kZeroSpace - kBitMargin) * unit, (kZeroSpace + kBitMargin) * unit};
    oneSpace_ = {(kOneSpace - kBitMargin) * unit, (kOneSpace + kBitMargin) * unit};
    bits_ = 0;
    word_ = 0;
    markSum_ = 0;
    zeroSum_ = 0;
    oneSum_ = 0;
    ones_ = 0;
    periods_[0] = Clamp32(leaderMark_);
    periods_[1] = Clamp32(space);
    stage_ = Stage::BitMark;
}

bool Analyser::FollowsChain(double unit) const {
    return haveLast_ && static_cast<double>(leaderStart_ - lastEnd_) <= kChainGap * unit;
}

void Analyser::CompleteFrame(std::uint64_t trailer) {
    Frame frame;
    for (std::size_t i = 0; i < frame.bytes.size(); ++i) {
        frame.bytes[i] = static_cast<std::uint8_t>(word_ >> (8 * i));
    }
    frame.scancode = ScancodeOf(frame.bytes);
    frame.leader = leader_;
    frame.repeated = lastWasFrame_ && lastBytes_ == frame.bytes && FollowsChain(unit_);
    frame.startMicros = leaderStart_;
    periods_[kFramePeriods - 1] = Clamp32(trailer);
    markSum_ += trailer;
    const int zeros = kFrameBits - ones_;
    Timing& t = frame.timing;
    t.leaderMark = static_cast<double>(periods_[0]);
    t.leaderSpace = static_cast<double>(periods_[1]);
    t.mark = static_cast<double>(markSum_) / (kFrameBits + 1);
    t.zeroSpace = zeros > 0 ? static_cast<double>(zeroSum_) / zeros : 0;
    t.oneSpace = ones_ > 0 ? static_cast<double>(oneSum_) / ones_ : 0;
    t.trailer = static_cast<double>(trailer);
    t.unit = unit_;
    frame.periods = periods_;

    haveLast_ = true;
    lastWasFrame_ = true;
    lastBytes_ = frame.bytes;
    lastEnd_ = now_;
    stage_ = Stage::Idle;
    listener_.OnFrame(frame);
}

void Analyser::CompleteRepeat(std::uint64_t trailer) {
    Repeat repeat;
    repeat.afterFrame = FollowsChain(unit_);
    if (repeat.afterFrame) {
        repeat.bytes = lastBytes_;
    }
    repeat.startMicros = leaderStart_;
    repeat.mark = static_cast<double>(leaderMark_);
    repeat.space = static_cast<double>(repeatSpace_);
    repeat.trailer = static_cast<double>(trailer);

    // A repeat code without its frame ends the chain: a later one cannot borrow old bytes.
    haveLast_ = repeat.afterFrame;
    lastWasFrame_ = false;
    lastEnd_ = now_;
    stage_ = Stage::Idle;
    listener_.OnRepeat(repeat);
}

}  // namespace nec::analysis
