#include "tests/support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <system_error>

namespace nec::test {

namespace fs = std::filesystem;

namespace {

// Random enough that parallel test processes do not meet; create_directory refuses a name
// that exists, so a clash costs only another try (as mkdtemp does, which Windows lacks).
std::string RandomPart() {
    static std::atomic<std::uint64_t> serial{0};
    std::random_device device;
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937_64 generator(now ^ (static_cast<std::uint64_t>(device()) << 32U) ^ serial++);
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::string part(8, ' ');
    for (char& c : part) {
        c = kLetters[pick(generator)];
    }
    return part;
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / (std::string(prefix) + '-' + RandomPart());
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            path_ = std::move(candidate);
            return;
        }
        if (error) {
            throw std::runtime_error("cannot make a folder in " + base.string() + ": " +
                                     error.message());
        }
    }
    throw std::runtime_error("no free folder name in " + base.string());
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace nec::test
