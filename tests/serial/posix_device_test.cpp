// What both Linux back ends share: how a name becomes a path, how a failed open is told, and
// who owns a descriptor.
#include "serial/posix_device.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>

#include "serial/messages.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

namespace nec::serial::posix {
namespace {

// Checks each errno value two ways: OpenErrorOf must give the listed kind, and OpenFailure must
// carry the same kind, the raw code and no port. Zero, which is no error at all, is expected as
// Other.
TEST(PosixDeviceTest, EachErrnoHasOneKind) {
    struct Case {
        int code;
        OpenError kind;
    };
    const Case cases[] = {
        {ENOENT, OpenError::NotFound},
        {ENODEV, OpenError::NotFound},
        {ENXIO, OpenError::NotFound},
        {ENOTDIR, OpenError::NotFound},
        {EISDIR, OpenError::NotFound},
        {ELOOP, OpenError::NotFound},
        {ENAMETOOLONG, OpenError::NotFound},
        {ENOTTY, OpenError::NotFound},
        {EBUSY, OpenError::Busy},
        {EWOULDBLOCK, OpenError::Busy},
        {EACCES, OpenError::PermissionDenied},
        {EPERM, OpenError::PermissionDenied},
        {EIO, OpenError::Other},
        {EINVAL, OpenError::Other},
        {ENOMEM, OpenError::Other},
        {0, OpenError::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OpenErrorOf(c.code), c.kind) << c.code;
        // The path should not exist, so detail is expected empty for every code, the permission
        // codes included.
        const OpenResult r = OpenFailure(c.code, "/nonexistent/ttyX");
        EXPECT_EQ(r.port, nullptr);
        EXPECT_EQ(r.error, c.kind) << c.code;
        EXPECT_EQ(r.systemCode, c.code);
        EXPECT_TRUE(r.detail.empty()) << c.code;  // no group of a path that is not there
    }
}

// DevicePath joins a bare name onto the given folder ("ttyUSB0" under "/d" gives "/d/ttyUSB0") and
// passes an absolute name through unchanged. It gives nullopt for a relative name with a slash, a
// dot name, the empty name and any name holding a NUL.
TEST(PosixDeviceTest, NamesLeadIntoTheDeviceFolderOrAreAbsolute) {
    struct Case {
        std::string name;
        std::optional<std::string> path;
    };
    // The NUL cases are built with explicit lengths, 9 and 14, so that the bytes after the NUL
    // stay in the string; a plain literal would end at the NUL and lose the case.
    const Case cases[] = {
        {"ttyUSB0", "/d/ttyUSB0"},
        {"lirc0", "/d/lirc0"},
        {"/dev/serial/by-id/usb-FTDI-if00-port0", "/dev/serial/by-id/usb-FTDI-if00-port0"},
        {"/", "/"},  // a path like any other: its open fails as a folder
        {"/dev/ttyUSB0/", "/dev/ttyUSB0/"},
        {"serial/by-id/x", std::nullopt},
        {"./ttyUSB0", std::nullopt},
        {"../ttyUSB0", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
        {std::string("ttyUSB0\0x", 9), std::nullopt},
        {std::string("/dev/ttyUSB0\0x", 14), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DevicePath("/d", c.name), c.path) << c.name;
    }
}

// A group without a name is named by its number: usermod takes that too, and "dialout" would
// be wrong advice.
TEST(PosixDeviceTest, OwningGroupWithoutANameIsItsNumber) {
    test::TempDir dir;
    const std::string path = (dir / "ttyLOCKED").string();
    std::ofstream(path) << "";
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file a group of no name";
    }
    // This group number is taken to have no name on the host; the ASSERT below stops the test
    // rather than pass falsely if it has one.
    constexpr gid_t kUnnamed = 54'321;
    ASSERT_EQ(::getgrgid(kUnnamed), nullptr) << "the test's group number has a name here";
    ASSERT_EQ(::chown(path.c_str(), 0, kUnnamed), 0);
    EXPECT_EQ(OwningGroup(path), "54321");
    const OpenResult r = OpenFailure(EACCES, path);
    EXPECT_EQ(r.detail, "54321");
    // The message built from the failure must name the group by that number, followed by a space.
    EXPECT_NE(text::StartOpenErrorLine(r, "ttyLOCKED").find("группу 54321 "), std::string::npos);

    // Group 0 shows the named case: a group with a name is reported by its name, and a file that
    // is not there gives an empty string.
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    EXPECT_EQ(OwningGroup(path), "root");
    EXPECT_EQ(OwningGroup((dir / "missing").string()), "");
}

// Counts open descriptors around the scope to show that moving, move-assigning and releasing
// neither leak nor close twice. Three opens are made, the assignment closes one, and d adopts the
// released one.
TEST(PosixDeviceTest, DescriptorClosesOnceWhateverWayItGoes) {
    const std::size_t before = test::OpenDescriptorCount();
    {
        Descriptor a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(a.valid());
        Descriptor b = std::move(a);
        EXPECT_FALSE(a.valid());  // NOLINT(bugprone-use-after-move): moved-from is empty
        Descriptor c(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        c = std::move(b);  // closes c's own
        EXPECT_EQ(test::OpenDescriptorCount(), before + 1);
        // release hands back the number without closing it, so the temporary's destructor leaves
        // it open and the count rises by one.
        const int kept = Descriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC)).release();
        EXPECT_EQ(test::OpenDescriptorCount(), before + 2);
        Descriptor d(kept);
    }
    // Only c and d still held descriptors, and both closed theirs, so the count returns exactly to
    // where it started.
    EXPECT_EQ(test::OpenDescriptorCount(), before);
}

// ReadSmallFile reads a name relative to an open folder descriptor and returns the whole content,
// newline included. A missing name gives nullopt.
TEST(PosixDeviceTest, SmallFilesAreReadWhole) {
    test::TempDir dir;
    std::ofstream((dir / "type").string()) << "4\n";
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // held owns the folder descriptor so that it is closed when the test returns, while the raw
    // number is still passed to ReadSmallFile.
    const Descriptor held(folder);
    EXPECT_EQ(ReadSmallFile(folder, "type"), std::optional<std::string>("4\n"));
    EXPECT_EQ(ReadSmallFile(folder, "missing"), std::nullopt);
    EXPECT_EQ(ReadSmallFile(folder, "."), std::nullopt);  // a folder reads as EISDIR
}

}  // namespace
}  // namespace nec::serial::posix
