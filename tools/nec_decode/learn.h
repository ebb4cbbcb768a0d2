// nec-decode --learn and the exports: the measured periods go through the analysis decoder,
// and its frames become named keys (a learn session) or the distinct codes seen (a code book);
// at the end they are written as an rc-core keymap, a lircd.conf remote or a Flipper .ir file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/nec_analysis.h"
#include "decoder/remote_export.h"
#include "serial/capture_queue.h"
#include "tools/nec_decode/period_observer.h"

namespace nec::tool {

// The names of --learn NAMES: a comma-separated list ("KEY_POWER,KEY_MUTE"; blanks around a
// name are dropped) or "@FILE", one name a line (blank lines and lines starting with '#'
// skipped, CRLF accepted). Returns "" or what is wrong: an empty name, a name given twice, a
// control character, a file that cannot be read, no name at all. `names` is left empty then.
[[nodiscard]] std::string ParseNameList(std::string_view nameList, std::vector<std::string>& names);
// The same for text already read ("FILE" names it in messages, with the line).
[[nodiscard]] std::string ParseNameLines(std::string_view text, std::string_view file,
                                         std::vector<std::string>& names);

// The session's rules, without any input or output: asks for each name in turn, takes the
// first frame that decodes, refuses a code another key already has.
class LearnSession {
  public:
    explicit LearnSession(std::vector<std::string> names);

    // The name asked for now; null once every name had its turn.
    [[nodiscard]] const std::string* Asking() const;
    [[nodiscard]] std::size_t Position() const { return next_; }
    [[nodiscard]] std::size_t Count() const { return names_.size(); }

    enum class Outcome : std::uint8_t {
        Learned,  // the key asked for has this frame now
        Refused,  // another key has this code: ask again
        Ignored,  // a held key's repeated frame, or nothing is asked any more
    };
    struct Result {
        Outcome outcome = Outcome::Ignored;
        std::string key;  // Learned: the key; Refused: the key that has the code
    };
    Result Offer(const analysis::Frame& frame);
    void OfferRepeat(const analysis::Repeat& repeat);
    // Enter: the name asked for is left without a code.
    void Skip();

    [[nodiscard]] const remote::Remote& Learned() const { return remote_; }
    // The names that had their turn without a code, in order, and those never asked.
    [[nodiscard]] std::vector<std::string> NotLearned() const;

  private:
    std::vector<std::string> names_;
    std::size_t next_ = 0;
    remote::Remote remote_;
};

// Lines typed on standard input during a live session: Enter skips a key, the end of the
// input ends the session. Read on a thread of their own, so the capture's wake-ups and the
// keyboard are waited for together on every platform.
class KeyInput {
  public:
    virtual ~KeyInput() = default;
    // Starts reading; each line or the end wakes `waker`.
    virtual void Start(serial::Waker& waker) = 0;
    // The lines that have arrived since the last call, and whether the input has ended.
    virtual std::size_t TakeLines(bool& ended) = 0;
};

// Standard input. Its reading thread cannot be interrupted on every platform, so it is left to
// end with the process; it no longer wakes anyone once this object is gone.
std::unique_ptr<KeyInput> MakeStandardKeyInput();

// The --learn session or the code book behind nec-decode, and its messages on `messages`
// (standard error). Prompts appear only with key input (live): a recording is taken in order.
class Learner final : public PeriodObserver, private analysis::Listener {
  public:
    // names: the --learn list; empty: every distinct code, named after its scancode.
    Learner(std::vector<std::string> names, std::FILE* messages,
            std::unique_ptr<KeyInput> keys = nullptr);
    ~Learner();
    Learner(const Learner&) = delete;
    Learner& operator=(const Learner&) = delete;

    void Period(bool mark, std::uint64_t micros) override;
    void CaptureStarted(serial::Waker& waker) override;
    void Poll() override;
    [[nodiscard]] bool Finished() const override;

    // The input has ended: what is half-received is dropped; the summary is printed.
    void Finish();
    [[nodiscard]] const remote::Remote& Result() const;

  private:
    void OnFrame(const analysis::Frame& frame) override;
    void OnRepeat(const analysis::Repeat& repeat) override;
    void Prompt();
    void Say(const std::string& line);

    std::optional<LearnSession> session_;
    remote::CodeBook book_;
    analysis::Analyser analyser_;
    std::FILE* messages_;
    std::unique_ptr<KeyInput> keys_;
    bool inputEnded_ = false;
    bool finished_ = false;
};

// Where the learned remote goes, each an optional path ("" for none).
struct ExportTargets {
    std::string keymap;
    std::string lircd;
    std::string flipper;

    [[nodiscard]] bool Any() const { return !keymap.empty() || !lircd.empty() || !flipper.empty(); }
};

// Before any capture: each target can be written and no two are the same file. Returns "" or
// the first problem, as "FILE: what".
[[nodiscard]] std::string CheckTargets(const ExportTargets& targets);

// Writes each target on its own, so one that fails loses nothing of the others; warnings and
// failures go to `messages`. Nothing is written for a remote without keys. Returns 0, or 2
// when a file could not be written.
int WriteTargets(const remote::Remote& remote, const ExportTargets& targets, std::FILE* messages);

}  // namespace nec::tool
