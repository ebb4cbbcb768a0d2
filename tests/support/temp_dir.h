// A throw-away folder for tests and benchmarks. Portable (the Windows build's tests use it
// under Wine) and free of GoogleTest, since the benchmarks link it too.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nec::test {

// A fresh, empty folder in the system's temporary folder, named from `prefix` and a random
// part; removed with everything in it. Throws std::runtime_error if it cannot be made, so a
// test never writes beside it by mistake.
class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "nec-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const {
        return path_ / name;
    }
    // Names of everything directly in the folder, sorted.
    [[nodiscard]] std::vector<std::string> Entries() const;

  private:
    std::filesystem::path path_;
};

}  // namespace nec::test
