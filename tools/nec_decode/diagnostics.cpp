#include "tools/nec_decode/diagnostics.h"

#include <string>

namespace nec::tool {

void PrintError(std::FILE* err, std::string_view message) {
    // One write, so a message is not torn apart by other output to the same stream.
    std::string text = "nec-decode: ";
    text += message;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), err);
}

void PrintError(std::string_view message) {
    PrintError(stderr, message);
}

}  // namespace nec::tool
