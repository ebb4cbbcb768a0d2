// Windows: CreateFileW with CREATE_NEW for the temporary file, FlushFileBuffers, then
// MoveFileExW with MOVEFILE_REPLACE_EXISTING (a plain rename refuses an existing target).
#include <windows.h>

#include <atomic>
#include <filesystem>

#include "ui/code_export_io.h"

namespace nec::ui::export_io {
namespace {

constexpr int kMaxTempTries = 100;

std::wstring Wide(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

std::string Reason(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide(text != nullptr ? text : L"", n);
    ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) {
        wide.pop_back();
    }
    const std::u8string utf8 = std::filesystem::path(wide).u8string();
    std::string out(utf8.begin(), utf8.end());
    out += " (system error " + std::to_string(code) + ")";
    return out;
}

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h_);
        }
    }
    [[nodiscard]] HANDLE Get() const { return h_; }
    [[nodiscard]] bool Ok() const { return h_ != INVALID_HANDLE_VALUE; }
    std::string Close() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) ? std::string() : Reason(::GetLastError());
    }

  private:
    HANDLE h_;
};

std::string WriteAll(HANDLE h, std::string_view contents) {
    while (!contents.empty()) {
        const DWORD chunk =
            contents.size() > 1U << 30U ? 1U << 30U : static_cast<DWORD>(contents.size());
        DWORD written = 0;
        if (!::WriteFile(h, contents.data(), chunk, &written, nullptr)) {
            return Reason(::GetLastError());
        }
        contents.remove_prefix(written);
    }
    return {};
}

}  // namespace

std::string Inspect(const std::string& path, Probe& probe) {
    // No access asked: enough to learn what the name is without touching a device's state.
    Handle h(::CreateFileW(Wide(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.Ok()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            probe = {Kind::Missing, path};
            return {};
        }
        return Reason(error);
    }
    if (::GetFileType(h.Get()) != FILE_TYPE_DISK) {
        probe = {Kind::Special, path};  // NUL, CON, a pipe, a serial port
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool folder = ::GetFileInformationByHandle(h.Get(), &info) &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    probe = {folder ? Kind::Folder : Kind::Regular, path};
    return {};
}

std::string WriteInPlace(const std::string& path, std::string_view contents) {
    Handle h(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Ok()) {
        return Reason(::GetLastError());
    }
    if (std::string why = WriteAll(h.Get(), contents); !why.empty()) {
        return why;
    }
    return h.Close();
}

std::string WriteTemporary(const std::string& target, std::string_view contents,
                           std::string& temp) {
    static std::atomic<unsigned> counter{0};
    const auto slash = target.find_last_of("/\\");
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    HANDLE raw = INVALID_HANDLE_VALUE;
    std::string name;
    for (int tries = 0; raw == INVALID_HANDLE_VALUE; ++tries) {
        name = folder + "." + base + "." + std::to_string(::GetCurrentProcessId()) + "-" +
               std::to_string(counter.fetch_add(1)) + ".tmp";
        raw = ::CreateFileW(Wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = ::GetLastError();
        if (raw == INVALID_HANDLE_VALUE && (error != ERROR_FILE_EXISTS || tries == kMaxTempTries)) {
            return Reason(error);
        }
    }
    Handle h(raw);
    temp = name;
    if (std::string why = WriteAll(h.Get(), contents); !why.empty()) {
        return why;
    }
    if (!::FlushFileBuffers(h.Get())) {
        return Reason(::GetLastError());
    }
    return h.Close();
}

std::string Replace(const std::string& temp, const std::string& target) {
    if (::MoveFileExW(Wide(temp).c_str(), Wide(target).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    return Reason(::GetLastError());
}

void Remove(const std::string& temp) {
    ::DeleteFileW(Wide(temp).c_str());
}

}  // namespace nec::ui::export_io
