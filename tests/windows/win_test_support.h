// What the Windows tests share: the port links the harness makes, and a leak check on the
// process's handles.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace nec::serial::wintest {

// The links tools/wine/wine-run makes for these tests (see CMakeLists.txt): COM1, COM2, COM10
// and COM5 lead to empty files, COM3 to a missing path, COM4 to a pseudo-terminal, COM6 to a
// pseudo-terminal whose modem lines the harness answers (CTS on, steady). No other COM name
// leads anywhere.
inline bool HarnessLinksPresent() {
    return std::getenv("NEC_WINE_PTY") != nullptr;
}

#define NEC_REQUIRE_HARNESS_LINKS()                                                     \
    do {                                                                                \
        if (!::nec::serial::wintest::HarnessLinksPresent()) {                           \
            GTEST_SKIP() << "needs the port links of tools/wine/wine-run (under Wine)"; \
        }                                                                               \
    } while (false)

#define NEC_REQUIRE_MODEM_LINK()                                                            \
    do {                                                                                    \
        if (std::getenv("NEC_WINE_MODEM") == nullptr) {                                     \
            GTEST_SKIP()                                                                    \
                << "needs the harness's modem link (tools/wine/wine-run --com COM6=modem)"; \
        }                                                                                   \
    } while (false)

// Two views of the handle table, since Wine's GetProcessHandleCount always reports 0: the
// count, and the value a new handle gets. Both tables hand out the lowest free slot, so a
// leaked handle moves the value of the next one.
struct HandleSnapshot {
    DWORD count = 0;
    std::uintptr_t nextValue = 0;

    static HandleSnapshot Take() {
        HandleSnapshot snapshot;
        GetProcessHandleCount(GetCurrentProcess(), &snapshot.count);
        HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        snapshot.nextValue = reinterpret_cast<std::uintptr_t>(probe);
        CloseHandle(probe);
        return snapshot;
    }

    bool operator==(const HandleSnapshot&) const = default;
};

}  // namespace nec::serial::wintest
