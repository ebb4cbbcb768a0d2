#include "ui/code_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace nec::ui {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(WriteWholeFile, CreatesAndReplacesLeavingNoTemporaryFile) {
    TempDir dir;
    const std::string path = (dir / "remote.toml").string();
    EXPECT_EQ(WriteWholeFile(path, "first\n"), "");
    EXPECT_EQ(ReadFile(path), "first\n");
    EXPECT_EQ(WriteWholeFile(path, "second\n"), "");
    EXPECT_EQ(ReadFile(path), "second\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"remote.toml"});
}

TEST(WriteWholeFile, FolderOrMissingFolderChangesNothing) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    const std::string folder = (dir / "sub").string();
    EXPECT_EQ(WriteWholeFile(folder, "x"), folder + ": is a folder, not a file");
    EXPECT_EQ(CheckWritable(folder), folder + ": is a folder, not a file");
    const std::string lost = (dir / "absent" / "remote.toml").string();
    EXPECT_NE(WriteWholeFile(lost, "x").find(lost + ": cannot create a file beside it: "),
              std::string::npos);
    EXPECT_NE(CheckWritable(lost), "");
    // A check creates nothing and leaves an existing file as it was.
    const std::string path = (dir / "remote.toml").string();
    EXPECT_EQ(CheckWritable(path), "");
    WriteFile(path, "kept");
    EXPECT_EQ(CheckWritable(path), "");
    EXPECT_EQ(ReadFile(path), "kept");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"remote.toml", "sub"}));
}

#ifndef _WIN32
// A replaced file keeps its permissions; a link stays a link and its target is replaced.
TEST(WriteWholeFile, KeepsModeAndLinks) {
    TempDir dir;
    const std::string target = (dir / "real.conf").string();
    WriteFile(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    fs::create_symlink("real.conf", dir / "link.conf");
    EXPECT_EQ(WriteWholeFile((dir / "link.conf").string(), "new"), "");
    EXPECT_TRUE(fs::is_symlink(dir / "link.conf"));
    EXPECT_EQ(ReadFile(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640U);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"link.conf", "real.conf"}));
}

// A pipe and a full device are written as they are, never replaced; the full device says why.
TEST(WriteWholeFile, SpecialFilesAreWrittenAsTheyAre) {
    TempDir dir;
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(CheckWritable(fifo), "");
    EXPECT_EQ(WriteWholeFile(fifo, "through the pipe\n"), "");
    std::array<char, 64> buffer{};
    const ssize_t n = ::read(reader, buffer.data(), buffer.size());
    EXPECT_EQ(std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0U),
              "through the pipe\n");
    ::close(reader);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"fifo"});

    EXPECT_EQ(CheckWritable("/dev/full"), "");  // only a write can tell
    EXPECT_EQ(WriteWholeFile("/dev/full", "x"), "/dev/full: cannot write: No space left on device");
}

// /dev/stdout redirected to a file: written through the descriptor itself, so the program's
// other output and ours follow each other instead of overwriting one another.
TEST(WriteWholeFile, OwnDescriptorOfARegularFileKeepsItsOffset) {
    TempDir dir;
    const std::string log = (dir / "out.txt").string();
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "before\n", 7), 7);
    EXPECT_EQ(WriteWholeFile("/dev/fd/" + std::to_string(fd), "keymap\n"), "");
    ASSERT_EQ(::write(fd, "after\n", 6), 6);
    ::close(fd);
    EXPECT_EQ(ReadFile(log), "before\nkeymap\nafter\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
}
#endif

}  // namespace
}  // namespace nec::ui
