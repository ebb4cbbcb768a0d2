// A learned remote and the files other tools read it from: an rc-core keymap for
// `ir-keytable -w`, a `lircd.conf` remote for LIRC, a Flipper Zero `.ir` signals file. Pure: it
// renders text, whoever calls it decides where the text goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/nec_analysis.h"

namespace nec::remote {

// One button: the name it is given and the frame it sent (bytes, scancode and measured timing).
struct Key {
    std::string name;
    analysis::Frame frame;
};

// What was learned of one remote. The repeat codes are those measured while keys were held:
// LIRC's `repeat` and the frame period come from them.
struct Remote {
    std::string name;
    std::vector<Key> keys;
    std::vector<analysis::Repeat> repeats;
};

enum class ExportFormat : std::uint8_t { Keymap, Lircd, Flipper };

// The whole file in the given format, UTF-8, lines ended with '\n'.
//   Keymap: rc-core's TOML as `ir-keytable -w` loads it, one [[protocols]] table per variant
//           present (nec, necx, nec32), scancodes by rc-core's rule.
//   Lircd:  one NEC remote (SPACE_ENC|CONST_LENGTH) with the means measured on the keys'
//           frames and the repeat codes, codes in LIRC's bit order (each byte's bits reversed),
//           the address bytes as pre_data when every key shares them.
//   Flipper: an "IR signals file", one parsed signal per key: NEC when both complements hold,
//           else NECext with the bytes as received.
// A name a format cannot hold is adjusted (see ExportWarnings); a second key with a scancode
// already written is left out of a keymap, where TOML allows each key once.
[[nodiscard]] std::string Render(const Remote& remote, ExportFormat format);

// What the user should know about a rendering: names that are not Linux key names (keymap:
// `ir-keytable` will not know them), names changed to fit the format, keys left out. One
// sentence each, without a trailing newline; empty when there is nothing to say.
[[nodiscard]] std::vector<std::string> ExportWarnings(const Remote& remote, ExportFormat format);

// "keymap", "lircd.conf", "Flipper .ir".
[[nodiscard]] std::string_view FormatName(ExportFormat format);

// A scancode as keymaps write it: "0x0408" (nec), "0x04fb08" (necx), "0x04fb08f7" (nec32).
[[nodiscard]] std::string ScancodeText(const analysis::Scancode& scancode);

// Whether `name` is one of Linux's input key or button names (KEY_POWER, BTN_LEFT), the names
// rc-core keymaps map scancodes to.
[[nodiscard]] bool IsLinuxKeyName(std::string_view name);

// The distinct codes seen, by scancode, in the order first seen; each key is named after its
// scancode ("0x0408"). What the window and `nec-decode` export when no names were learned.
// Repeat codes are kept up to kMaxRepeats: enough to measure them, bounded however long a key
// is held.
class CodeBook {
  public:
    void Add(const analysis::Frame& frame);
    void AddRepeat(const analysis::Repeat& repeat);
    [[nodiscard]] const Remote& remote() const { return remote_; }
    [[nodiscard]] bool empty() const { return remote_.keys.empty(); }
    void Clear();

    static constexpr std::size_t kMaxRepeats = 256;

  private:
    Remote remote_;
};

}  // namespace nec::remote
