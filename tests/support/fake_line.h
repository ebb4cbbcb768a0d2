// A CTS line in virtual time and two fakes on it, each behaving like the platform it stands
// for: WindowsLikePort remembers a change that came while nobody waited, as WaitCommEvent
// does; KernelLikeLine is a tty's modem lines as the Linux kernel keeps them, where a
// TIOCMIWAIT sees only changes after it starts and the TIOCGICOUNT counters count them all.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "serial/port.h"
#include "tests/support/nec_waveform.h"
#include "tests/support/virtual_time.h"

namespace nec::test {

// At tick `at` the status word becomes `status`. An edge that leaves the word as it was
// stands for CTS changing twice in that instant.
struct Edge {
    std::int64_t at;
    std::uint32_t status;
    friend bool operator==(const Edge&, const Edge&) = default;
};

// Builds a line period by period. A mark is the status word markStatus, a space spaceStatus;
// each period adds the edge that begins it.
class Waveform {
  public:
    Waveform(std::int64_t start, std::uint32_t markStatus, std::uint32_t spaceStatus,
             NecTiming timing = NecTiming::Nominal())
        : t_(start), mark_(markStatus), space_(spaceStatus), encoder_(timing) {}

    Waveform& Mark(double us) { return Add(mark_, us); }
    Waveform& Space(double us) { return Add(space_, us); }
    // Any status word: the same word again stands for CTS changing twice, one that differs
    // in other lines only for those lines moving.
    Waveform& Same(std::uint32_t status, double us) { return Add(status, us); }

    Waveform& Frame(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
        return Encoded(encoder_.Frame({b0, b1, b2, b3}));
    }
    Waveform& Nec(std::uint8_t address, std::uint8_t command) {
        return Encoded(encoder_.Nec(address, command));
    }
    Waveform& Repeat() { return Encoded(encoder_.Repeat()); }

    // Ends the last period with one more edge.
    [[nodiscard]] std::vector<Edge> Edges() const;
    [[nodiscard]] std::int64_t Now() const { return t_; }

  private:
    Waveform& Add(std::uint32_t status, double us);
    Waveform& Encoded(NecEncoder& encoder);

    std::int64_t t_;
    std::uint32_t mark_;
    std::uint32_t space_;
    NecEncoder encoder_;
    std::vector<Edge> edges_;
};

// What a fake does once the script has no further change to give: set the stop flag, fail the
// wait or the status read, or block (in real time) until the wait is interrupted.
enum class ScriptEnd { Stop, FailWait, FailStatus, Block };

// Per-line change counts, as TIOCGICOUNT gives them.
struct LineCounts {
    int cts = 0;
    int dsr = 0;
    int ring = 0;
    int rlsd = 0;
};

// The edges in time and what both fakes do alike: read the status, count the changes.
class ScriptedLine {
  public:
    ScriptedLine(VirtualTime& time, std::vector<Edge> edges, std::atomic<bool>& stop, ScriptEnd end,
                 std::uint32_t initialStatus);

    // The status read of the n-th wake-up (1-based) happens `ticks` after it: a change in
    // between is what that read sees, and what the next wait must not miss.
    void DelayStatusRead(int read, std::int64_t ticks) { statusDelays_[read] = ticks; }
    // The capture is held up (preempted, or late back from the decoder) once it has timed and
    // read the status of its n-th wake-up (1-based), in whichever order it does the two:
    // whatever it does next, its next wait included, happens `ticks` later.
    void HoldUpAfterWakeUp(int wakeUp, std::int64_t ticks) { holdUps_[wakeUp] = ticks; }
    // The capture is held up this long right after it set its mask, before its first wait.
    std::int64_t heldUpAfterMask = 0;

    [[nodiscard]] std::uint32_t StatusAt(std::int64_t t) const;
    [[nodiscard]] LineCounts CountsAt(std::int64_t t) const;

    int waits = 0;
    int statusReads = 0;
    // A capture that keeps waking without the line changing (a wait that returns at once for
    // a change already seen) would never get to the script's end: past this many status reads
    // the fake sets the stop flag and says so, so such a fault fails at once instead of
    // hanging its test.
    int statusReadLimit;
    bool ranAway = false;
    std::function<void(int)> onWait;       // called as every wait starts, with its number
    std::atomic<bool>* blocked = nullptr;  // ScriptEnd::Block: set once the script has played

  protected:
    // The first edge at or after `from` that changes one of `lines` (kMs* bits).
    [[nodiscard]] std::optional<std::int64_t> NextChange(std::int64_t from,
                                                         std::uint32_t lines) const;
    bool ReadStatus(std::uint32_t& status);
    void StartWait();
    // Applies the hold-ups of the wake-ups whose status has been read.
    void HoldUp();

    VirtualTime& time_;
    std::atomic<bool>& stop_;
    ScriptEnd end_;
    bool failStatus_ = false;

  private:
    std::vector<Edge> edges_;
    std::vector<std::uint32_t> changed_;  // per edge: the lines it changes (kMs* bits)
    std::vector<LineCounts> countsAfter_;
    std::uint32_t initialStatus_;
    std::map<int, std::int64_t> statusDelays_;
    std::map<int, std::int64_t> holdUps_;
    int heldUpThrough_ = 0;
};

// WaitCommEvent with EV_CTS: a CTS change since the last wake-up (during the report's pause,
// say) ends the wait at once; otherwise time jumps to the next one. Other lines wake nobody.
class WindowsLikePort final : public serial::Port, public ScriptedLine {
  public:
    WindowsLikePort(VirtualTime& time, std::vector<Edge> edges, std::atomic<bool>& stop,
                    ScriptEnd end = ScriptEnd::Stop, std::uint32_t initialStatus = 0)
        : ScriptedLine(time, std::move(edges), stop, end, initialStatus) {}

    bool SetCtsMask(std::uint32_t mask) override;
    serial::WaitResult WaitForCtsChange(std::uint32_t& events) override;
    bool ReadModemStatus(std::uint32_t& status) override { return ReadStatus(status); }
    void InterruptWait() override { interrupted_ = true; }
    [[nodiscard]] bool ClockBeforeStatus() const override { return clockBeforeStatus; }

    std::uint32_t maskSet = 0;
    // The capture reads the clock before the status, as it does on Linux.
    bool clockBeforeStatus = false;

  private:
    std::int64_t unseenFrom_ = 0;  // changes from this tick on have not been reported
    std::atomic<bool> interrupted_{false};
};

// Hands out one prepared port, then fails like a missing device (as does a null port).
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

// A tty's modem lines as the kernel keeps them, for the Linux back end's ioctl seam
// (tests/support/kernel_like_seam.h): each call stands for one ioctl.
class KernelLikeLine final : public ScriptedLine {
  public:
    KernelLikeLine(VirtualTime& time, std::vector<Edge> edges, std::atomic<bool>& stop,
                   ScriptEnd end = ScriptEnd::Stop, std::uint32_t initialStatus = 0)
        : ScriptedLine(time, std::move(edges), stop, end, initialStatus) {}

    // Block: the caller must block until a signal ends the wait.
    enum class Wake { Changed, Interrupted, Failed, Block };
    // TIOCMIWAIT: notes the counters as it starts and returns at the first later change of
    // one of `lines` (kMs* bits).
    Wake WaitForChange(std::uint32_t lines);
    // TIOCMGET.
    bool ReadLines(std::uint32_t& status) { return ReadStatus(status); }
    // TIOCGICOUNT: 0, or the errno of its failure: ENOTTY when the driver keeps no counters,
    // EIO for the reads listed in failedCountReads (a passing failure).
    int ReadCounts(LineCounts& counts);

    bool counters = true;
    std::set<int> failedCountReads;  // 1-based
    int countReads = 0;
    std::vector<std::uint32_t> waitedOn;  // the lines each TIOCMIWAIT watched
};

}  // namespace nec::test
