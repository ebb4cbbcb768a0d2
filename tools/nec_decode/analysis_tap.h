// The analysis decoder beside the window's, on the same periods: it is told each period just
// before the window's decoder is, and what the window's decoder made of it right after, so
// when it finds a frame or repeat code it knows whether the window's decoder read the same.
// With --json it writes every frame, repeat code and window line as JSON; without, only one
// line of diagnosis for each frame the window's decoder missed or misread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "decoder/nec_analysis.h"
#include "decoder/output.h"

namespace nec::tool {

class AnalysisTap final : public analysis::Listener {
  public:
    // Receives one line without its terminator.
    using Write = std::function<void(std::string_view)>;

    // json: objects go to `out`; otherwise diagnosis lines go to `note`.
    AnalysisTap(bool json, Write out, Write note);

    // A period ended; called before the window's decoder is told of it.
    void Period(bool mark, std::uint64_t micros);
    // What the window's decoder did with the period last given.
    void WindowLine(std::string_view line);
    void WindowFrame(const FrameBytesArray& bytes);
    void Finish() { analyser_.Finish(); }

    // Whether window lines go out as JSON, so their plain form must not.
    [[nodiscard]] bool Json() const { return json_; }

  private:
    void OnFrame(const analysis::Frame& frame) override;
    void OnRepeat(const analysis::Repeat& repeat) override;

    bool json_;
    Write out_;
    Write note_;
    analysis::Analyser analyser_;
    std::uint64_t periods_ = 0;  // periods given so far; the current one's number
    std::uint64_t micros_ = 0;   // the end of the current period
    // The window decoder's last completed frame and last repeat line, by period number.
    std::uint64_t windowFrameAt_ = 0;
    FrameBytesArray windowFrame_{};
    std::uint64_t windowRepeatAt_ = 0;
    std::string text_;  // kept for its capacity
};

}  // namespace nec::tool
