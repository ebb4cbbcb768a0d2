// The registry source, the locale order and a whole scan on the real advapi32 and kernel32,
// under Wine. The values live in the prefix's own HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, which
// the harness empties before any program runs; each test removes what it wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "serial/discovery.h"
#include "serial/messages.h"
#include "tests/windows/win_test_support.h"

namespace nec::serial {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using wintest::HandleSnapshot;

// Relative to HKEY_LOCAL_MACHINE; every test here reads and writes this one key.
constexpr const char* kKeyPath = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// One registry value exactly as RegSetValueExA receives it, so tests can store data the way a
// driver might, unterminated or with any type.
struct RegValue {
    std::string name;
    std::string data;  // written byte for byte: a terminating zero only when it holds one
    DWORD type = REG_SZ;
};

// Adds one zero so the stored size counts the terminator: "COM7" is written as 5 bytes.
RegValue Sz(std::string name, const std::string& text) {
    return {std::move(name), text + std::string(1, '\0'), REG_SZ};
}

class SerialCommKeyTest : public testing::Test {
  protected:
    // A key that already holds values is left untouched and the test is skipped, so no test mixes
    // its values with real ports or deletes them. The key is created volatile, with read and write
    // access in key_.
    void SetUp() override {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            DWORD values = 0;
            RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr);
            RegCloseKey(key);
            if (values != 0) {
                GTEST_SKIP() << "the key lists real ports; these tests need it empty";
            }
        }
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, REG_OPTION_VOLATILE,
                                  KEY_READ | KEY_WRITE, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }

    // key_ is null when SetUp skipped before creating it, or when a test deleted the key itself.
    // Only the values this test wrote are removed; the key stays for the next test.
    void TearDown() override {
        if (key_ == nullptr) {
            return;
        }
        for (const std::string& name : written_) {
            RegDeleteValueA(key_, name.c_str());
        }
        RegCloseKey(key_);
    }

    // Each name is recorded only after its write succeeded, so TearDown deletes only what exists.
    // A failed ASSERT returns from Write alone and leaves the remaining values unwritten.
    void Write(const std::vector<RegValue>& values) {
        for (const RegValue& v : values) {
            ASSERT_EQ(RegSetValueExA(key_, v.name.c_str(), 0, v.type,
                                     reinterpret_cast<const BYTE*>(v.data.data()),
                                     static_cast<DWORD>(v.data.size())),
                      ERROR_SUCCESS)
                << v.name;
            written_.push_back(v.name);
        }
    }

    // Everything the source hands out until it stops, and how it stopped.
    static std::pair<std::vector<std::string>, EnumStatus> ReadAll(DeviceSource& source) {
        // The name from the call that returns something other than Value is not kept; the status
        // of that call is returned with the names.
        std::vector<std::string> names;
        std::string name;
        for (;;) {
            const EnumStatus status = source.Next(name);
            if (status != EnumStatus::Value) {
                return {names, status};
            }
            names.push_back(name);
        }
    }

    HKEY key_ = nullptr;
    std::vector<std::string> written_;
};

// One stored value and what the first Next must give for it; name is compared only when status is
// Value.
struct DataCase {
    const char* label;
    RegValue value;
    EnumStatus status;
    std::string name;  // when status is Value
};

void PrintTo(const DataCase& c, std::ostream* os) {
    *os << c.label;
}

class SerialCommDataTest : public SerialCommKeyTest,
                           public testing::WithParamInterface<DataCase> {};

TEST_P(SerialCommDataTest, TakesTheNameFromTheData) {
    const DataCase& c = GetParam();
    Write({c.value});
    const auto source = MakeSystemDeviceSource();
    ASSERT_TRUE(source->Open());
    std::string name = "unchanged";
    ASSERT_EQ(source->Next(name), c.status);
    if (c.status == EnumStatus::Value) {
        EXPECT_EQ(name, c.name);
        // Only one value was written, so the second call must already end the enumeration.
        EXPECT_EQ(source->Next(name), EnumStatus::NoMoreItems);
    }
    source->Close();
}

// 256 bytes with no zero: accepted whole in FullBufferWithoutZero, while one byte more
// (DataTooLong) gives Error, which places the source's data limit at exactly 256 bytes.
const std::string k256(256, 'P');

INSTANTIATE_TEST_SUITE_P(
    Values, SerialCommDataTest,
    testing::Values(
        DataCase{"Terminated", Sz("\\Device\\Serial0", "COM7"), EnumStatus::Value, "COM7"},
        DataCase{"Unterminated", {"\\Device\\Serial0", "COM8", REG_SZ}, EnumStatus::Value, "COM8"},
        DataCase{"StopsAtFirstZero",
                 {"\\Device\\Serial0", std::string("COM9\0junk", 9), REG_BINARY},
                 EnumStatus::Value,
                 "COM9"},
        DataCase{"TypeNotExamined", {"Port", "COM11", REG_BINARY}, EnumStatus::Value, "COM11"},
        DataCase{"EmptyData", {"\\Device\\Serial0", "", REG_SZ}, EnumStatus::Value, ""},
        DataCase{"FullBufferWithoutZero", {"Long", k256, REG_BINARY}, EnumStatus::Value, k256},
        DataCase{"DataTooLong", {"Long", k256 + "P", REG_BINARY}, EnumStatus::Error, ""},
        DataCase{"NameTooLong", Sz(std::string(300, 'N'), "COM1"), EnumStatus::Error, ""}),
    [](const testing::TestParamInfo<DataCase>& info) { return std::string(info.param.label); });

// The value names are written already in sorted order, so both hosts hand them out alike; the
// source returns the data (COM2, COM10, COM1), never the value names.
TEST_F(SerialCommKeyTest, EnumeratesEveryValueThenStops) {
    // Wine hands values out sorted by name, Windows in the order written: these agree.
    Write({Sz("\\Device\\Serial0", "COM2"), Sz("\\Device\\Serial1", "COM10"),
           Sz("\\Device\\Serial2", "COM1")});
    const auto source = MakeSystemDeviceSource();
    ASSERT_TRUE(source->Open());
    const auto [names, status] = ReadAll(*source);
    EXPECT_THAT(names, ElementsAre("COM2", "COM10", "COM1"));
    EXPECT_EQ(status, EnumStatus::NoMoreItems);
    source->Close();

    // Opened again, it starts from the first value.
    ASSERT_TRUE(source->Open());
    // A fresh Open restarts the enumeration, so all three values come back again.
    EXPECT_EQ(ReadAll(*source).first.size(), 3u);
}

TEST_F(SerialCommKeyTest, EmptyKeyEndsAtOnce) {
    const auto source = MakeSystemDeviceSource();
    ASSERT_TRUE(source->Open());
    std::string name;
    EXPECT_EQ(source->Next(name), EnumStatus::NoMoreItems);
}

// The key is closed and key_ cleared before deleting, so TearDown has nothing to close. After a
// failed Open, Next reports Error rather than NoMoreItems.
TEST_F(SerialCommKeyTest, MissingKeyCannotBeOpened) {
    RegCloseKey(key_);
    key_ = nullptr;
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKeyPath), ERROR_SUCCESS);
    const auto source = MakeSystemDeviceSource();
    EXPECT_FALSE(source->Open());
    std::string name;
    EXPECT_EQ(source->Next(name), EnumStatus::Error);
    source->Close();  // nothing to close, and harmless
}

// The handle count of the process must match before and after: repeated Close, Open after Close, a
// second Open over an open key, and the destructor must each leave no handle behind.
TEST_F(SerialCommKeyTest, ClosingLeavesNoHandle) {
    Write({Sz("\\Device\\Serial0", "COM1")});
    const HandleSnapshot before = HandleSnapshot::Take();
    {
        const auto source = MakeSystemDeviceSource();
        ASSERT_TRUE(source->Open());
        source->Close();
        source->Close();
        ASSERT_TRUE(source->Open());
        ASSERT_TRUE(source->Open());  // a second open lets the first key go
        // Left open: the destructor closes it.
    }
    EXPECT_EQ(HandleSnapshot::Take(), before);
}

// less is the expected result of PortNameLess(a, b).
struct OrderCase {
    const char* a;
    const char* b;
    bool less;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << '"' << c.a << "\" < \"" << c.b << '"';
}

class PortNameLessTest : public testing::TestWithParam<OrderCase> {};

TEST_P(PortNameLessTest, ComparesAsLocaleTextIgnoringCase) {
    EXPECT_EQ(PortNameLess(GetParam().a, GetParam().b), GetParam().less);
}

// "COM10" before "COM2" shows text order, not numeric order; "com1" against "COM1" is false both
// ways, so case is ignored; the empty name sorts first.
INSTANTIATE_TEST_SUITE_P(
    Pairs, PortNameLessTest,
    testing::Values(OrderCase{"COM1", "COM10", true}, OrderCase{"COM10", "COM2", true},
                    OrderCase{"COM2", "COM10", false}, OrderCase{"com1", "COM1", false},
                    OrderCase{"COM1", "com1", false}, OrderCase{"com3", "COM4", true},
                    OrderCase{"COM4", "com3", false}, OrderCase{"", "COM1", true},
                    OrderCase{"COM1", "COM1", false}));

// A whole scan on the system source and opener. Every name leads to a harness link (files,
// a missing path, a pseudo-terminal) or to nothing; never to a real device.
class WinScanTest : public SerialCommKeyTest {
  protected:
    // ports is both input and output: ScanPorts may replace it, and every log line it emits is
    // collected in order.
    std::vector<std::string> Scan(std::vector<std::string>& ports) {
        const auto source = MakeSystemDeviceSource();
        const auto opener = MakeSystemPortOpener();
        std::vector<std::string> lines;
        ScanPorts(ports, *source, *opener,
                  [&](std::string_view line) { lines.emplace_back(line); });
        return lines;
    }
};

TEST_F(WinScanTest, LogsEachProbeAndHandsOverTheFreePortsSorted) {
    NEC_REQUIRE_HARNESS_LINKS();
    Write({Sz("\\Device\\Serial0", "COM2"), Sz("\\Device\\Serial1", "COM10"),
           Sz("\\Device\\Serial2", "COM3"), Sz("\\Device\\Serial3", "COM1"),
           Sz("\\Device\\Serial4", "COM5"), Sz("\\Device\\Serial5", "COM4"),
           Sz("\\Device\\Serial6", "COM42")});
    // Another holder of COM5 makes its probe fail with a sharing violation.
    const auto holderOpener = MakeSystemPortOpener();
    // Held open for the whole test, so the scan's own probe of COM5 meets a sharing violation.
    const OpenResult holder = holderOpener->Open("COM5");
    ASSERT_NE(holder.port, nullptr);

    std::vector<std::string> ports = {"stale"};
    // The holder is open in both snapshots, so only handles the scan leaves behind would differ.
    const HandleSnapshot before = HandleSnapshot::Take();
    const std::vector<std::string> lines = Scan(ports);
    EXPECT_EQ(HandleSnapshot::Take(), before);

    const std::string free(text::kPortFree);
    const std::string missing = std::string(text::kPortMissing) + ":";
    const std::string sharing(text::kPortSharing);
    // Log lines follow the registry order, one per value; only the free ports are handed over,
    // sorted by PortNameLess, and "stale" is gone.
    EXPECT_THAT(lines,
                ElementsAreArray({free + "COM2", free + "COM10", missing + "COM3", free + "COM1",
                                  sharing + "COM5", free + "COM4", missing + "COM42"}));
    EXPECT_THAT(ports, ElementsAre("COM1", "COM10", "COM2", "COM4"));
}

// COM2 comes after the over-long value and is never probed or logged: the error ends the scan
// there.
TEST_F(WinScanTest, TooLongDataEndsTheScanWithoutHandingOver) {
    NEC_REQUIRE_HARNESS_LINKS();
    Write({Sz("\\Device\\Serial0", "COM1"),
           {"\\Device\\Serial1", k256 + "X", REG_BINARY},
           Sz("\\Device\\Serial2", "COM2")});
    std::vector<std::string> ports = {"COM9"};
    const std::vector<std::string> lines = Scan(ports);
    EXPECT_THAT(lines, ElementsAre(std::string(text::kPortFree) + "COM1",
                                   std::string(text::kRegistryError)));
    // On error the caller's list keeps its earlier contents.
    EXPECT_THAT(ports, ElementsAre("COM9"));
}

TEST_F(WinScanTest, MissingKeyLeavesTheListAlone) {
    RegCloseKey(key_);
    key_ = nullptr;
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKeyPath), ERROR_SUCCESS);
    std::vector<std::string> ports = {"COM9"};
    // Only the registry error is logged, and the list is kept as it was.
    EXPECT_THAT(Scan(ports), ElementsAre(std::string(text::kRegistryError)));
    EXPECT_THAT(ports, ElementsAre("COM9"));
}

// An empty key is no error: nothing is logged and the list is emptied, unlike the cases that end
// in an error.
TEST_F(WinScanTest, EmptyKeyEmptiesTheList) {
    std::vector<std::string> ports = {"COM9"};
    EXPECT_TRUE(Scan(ports).empty());
    EXPECT_TRUE(ports.empty());
}

TEST_F(WinScanTest, ScansAgainAndAgainWithoutLeaking) {
    NEC_REQUIRE_HARNESS_LINKS();
    Write({Sz("\\Device\\Serial0", "COM1"), Sz("\\Device\\Serial1", "COM3"),
           Sz("\\Device\\Serial2", "COM4")});
    std::vector<std::string> ports;
    // Kept outside the snapshots, so anything loaded once by the first scan is not counted as a
    // leak.
    Scan(ports);  // the first scan may load what the rest reuse
    const HandleSnapshot before = HandleSnapshot::Take();
    for (int i = 0; i < 10; ++i) {
        Scan(ports);
    }
    EXPECT_EQ(HandleSnapshot::Take(), before);
    // COM3 is not handed over, as in the scan above where it is logged as missing.
    EXPECT_THAT(ports, ElementsAre("COM1", "COM4"));
}

}  // namespace
}  // namespace nec::serial
