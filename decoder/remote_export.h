// A learned remote and the files other tools read it from: an rc-core keymap for
// `ir-keytable -w`, a `lircd.conf` remote for LIRC, a Flipper Zero `.ir` signals file. Pure: it
// renders text, whoever calls it decides where the text goes.
#pragma once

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
[[nodiscard]] std::string Render(const Remote& remote, ExportFormat format);

// The distinct codes seen, by scancode, in the order first seen; each key is named after its
// scancode ("0x0408"). What the window and `nec-decode` export when no names were learned.
class CodeBook {
  public:
    void Add(const analysis::Frame& frame);
    void AddRepeat(const analysis::Repeat& repeat);
    [[nodiscard]] const Remote& remote() const { return remote_; }
    [[nodiscard]] bool empty() const { return remote_.keys.empty(); }
    void Clear();

  private:
    Remote remote_;
};

}  // namespace nec::remote
