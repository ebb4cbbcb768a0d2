// The window's colours, once for both windows: each front end turns them into its toolkit's
// colour type. Named by what they paint, since the same colour has different jobs.
#pragma once

#include "decoder/drawing.h"

namespace nec::ui {

// The form's own background and font colour: buttons' and the check box's captions.
inline constexpr Color kFormBackground = clBlack;
inline constexpr Color kFormText = clAqua;
// Label1, Label2 and the caption of GroupBox1.
inline constexpr Color kLabelText = clLime;
// Memo1: sky blue lines on the form's black.
inline constexpr Color kMemoText{166, 202, 240};
// PORTS: lime on indigo.
inline constexpr Color kPortsBackground{17, 11, 74};
inline constexpr Color kPortsText = clLime;

// Only the Qt window paints these; Windows draws buttons and check boxes in the system's
// colours. A dark button face keeps the aqua captions legible, a disabled caption is dimmed
// so Start and Stop show which one can be pressed, the check box keeps its usual white box,
// and the memo's frame and scroll bar are grey so they stay visible on the black form.
inline constexpr Color kButtonFace{45, 45, 60};
inline constexpr Color kDisabledText{110, 110, 110};
inline constexpr Color kCheckBoxBox{255, 255, 255};
inline constexpr Color kCheckMark = clBlack;
inline constexpr Color kMemoFrame{160, 160, 160};

}  // namespace nec::ui
