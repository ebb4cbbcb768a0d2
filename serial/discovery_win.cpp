// Windows: the registry's serial device map lists the ports; the locale's case-blind text
// comparison orders them.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "serial/discovery.h"

namespace nec::serial {
namespace {

constexpr DWORD kNameChars = 256;
constexpr DWORD kDataBytes = 256;

class SerialCommKey final : public DeviceSource {
  public:
    SerialCommKey() = default;
    ~SerialCommKey() override { Close(); }
    SerialCommKey(const SerialCommKey&) = delete;
    SerialCommKey& operator=(const SerialCommKey&) = delete;

    bool Open() override {
        Close();
        index_ = 0;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                          &key) != ERROR_SUCCESS) {
            return false;
        }
        key_ = key;
        return true;
    }

    EnumStatus Next(std::string& name) override {
        if (key_ == nullptr) {
            return EnumStatus::Error;
        }
        // Fresh buffers and counters for every call: the call overwrites both counters.
        std::array<char, kNameChars> valueName{};
        std::array<BYTE, kDataBytes> data{};
        DWORD nameChars = kNameChars;
        DWORD dataBytes = kDataBytes;
        DWORD type = 0;
        const LONG status = RegEnumValueA(key_, index_, valueName.data(), &nameChars, nullptr,
                                          &type, data.data(), &dataBytes);
        if (status == ERROR_NO_MORE_ITEMS) {
            return EnumStatus::NoMoreItems;
        }
        if (status != ERROR_SUCCESS) {
            return EnumStatus::Error;
        }
        ++index_;
        // The reported size counts the terminating zero when there is one; data written
        // without it is taken whole. Never past the buffer, whatever the size says.
        const std::size_t size = std::min<std::size_t>(dataBytes, data.size());
        const auto* text = reinterpret_cast<const char*>(data.data());
        const void* zero = std::memchr(text, 0, size);
        const std::size_t length =
            zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                            : size;
        name.assign(text, length);
        return EnumStatus::Value;
    }

    void Close() override {
        if (key_ != nullptr) {
            RegCloseKey(key_);
            key_ = nullptr;
        }
    }

  private:
    HKEY key_ = nullptr;
    DWORD index_ = 0;
};

}  // namespace

std::unique_ptr<DeviceSource> MakeSystemDeviceSource(const SystemRoots& /*roots*/) {
    return std::make_unique<SerialCommKey>();
}

bool PortNameLess(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                          static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_LESS_THAN;
}

}  // namespace nec::serial
