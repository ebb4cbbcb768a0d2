#include "tools/nec_decode/analysis_tap.h"

#include <utility>
#include <vector>

#include "decoder/nec_diagnosis.h"
#include "tools/nec_decode/json_output.h"

namespace nec::tool {
namespace {

void AppendHexBytes(std::string& out, const FrameBytesArray& bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4U];
        out += kDigits[b & 0xFU];
    }
}

void AppendMisses(std::string& out, const std::vector<analysis::Miss>& misses) {
    for (const analysis::Miss& miss : misses) {
        out += "; ";
        out += analysis::Describe(miss);
    }
}

}  // namespace

AnalysisTap::AnalysisTap(bool json, Write out, Write note)
    : json_(json), out_(std::move(out)), note_(std::move(note)), analyser_(*this) {}

void AnalysisTap::Period(bool mark, std::uint64_t micros) {
    ++periods_;
    micros_ += micros;
    if (mark) {
        analyser_.Mark(micros);
    } else {
        analyser_.Space(micros);
    }
}

void AnalysisTap::WindowLine(std::string_view line) {
    if (line.ends_with(" REPEAT")) {
        windowRepeatAt_ = periods_;
    }
    if (json_) {
        text_.clear();
        AppendWindowJson(text_, line, micros_);
        out_(text_);
    }
}

void AnalysisTap::WindowFrame(const FrameBytesArray& bytes) {
    windowFrameAt_ = periods_;
    windowFrame_ = bytes;
}

// Both end on their trailer, the period being given; the window's decoder completes a frame
// on its last bit's space and logs a repeat line on the repeat space, the period before.
void AnalysisTap::OnFrame(const analysis::Frame& frame) {
    const bool completed = periods_ > 1 && windowFrameAt_ == periods_ - 1;
    WindowVerdict verdict = WindowVerdict::Same;
    if (!completed) {
        verdict = WindowVerdict::Missed;
    } else if (windowFrame_ != frame.bytes) {
        verdict = WindowVerdict::Different;
    }
    std::vector<analysis::Miss> misses;
    if (verdict != WindowVerdict::Same) {
        misses = analysis::DiagnoseFrame(frame);
    }
    text_.clear();
    if (json_) {
        AppendFrameJson(text_, frame, {verdict, misses});
        out_(text_);
        return;
    }
    if (verdict == WindowVerdict::Same) {
        return;
    }
    text_ = "frame ";
    AppendHexBytes(text_, frame.bytes);
    text_ += " at ";
    text_ += std::to_string(frame.startMicros);
    text_ += " us: the window's decoder ";
    if (verdict == WindowVerdict::Different) {
        text_ += "read ";
        AppendHexBytes(text_, windowFrame_);
    } else {
        text_ += "missed it";
    }
    AppendMisses(text_, misses);
    note_(text_);
}

void AnalysisTap::OnRepeat(const analysis::Repeat& repeat) {
    const bool logged = periods_ > 1 && windowRepeatAt_ == periods_ - 1;
    const WindowVerdict verdict = logged ? WindowVerdict::Same : WindowVerdict::Missed;
    std::vector<analysis::Miss> misses;
    if (verdict != WindowVerdict::Same) {
        misses = analysis::DiagnoseRepeat(repeat);
    }
    text_.clear();
    if (json_) {
        AppendRepeatJson(text_, repeat, {verdict, misses});
        out_(text_);
        return;
    }
    // A repeat code whose own periods are inside their windows is missed only because its
    // frame was; that frame's line has said why.
    if (verdict == WindowVerdict::Same || !repeat.afterFrame || misses.empty()) {
        return;
    }
    text_ = "repeat code of ";
    AppendHexBytes(text_, repeat.bytes);
    text_ += " at ";
    text_ += std::to_string(repeat.startMicros);
    text_ += " us: the window's decoder logged no repeat line";
    AppendMisses(text_, misses);
    note_(text_);
}

}  // namespace nec::tool
