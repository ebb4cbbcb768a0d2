// The scan with the real Linux device list and the real opener, on a fake machine whose /dev
// names point at pseudo-terminals or at nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "serial/discovery.h"
#include "tests/discovery/fake_machine.h"
#include "tools/nec_decode/scan.h"

namespace nec::serial {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using testing_support::FakeMachine;
using testing_support::OpenDescriptors;
using testing_support::PseudoTerminal;

// ttyS1 and ttyUSB0 free, ttyUSB1 held by someone, ttyS3's node gone, ttyACM0 with no node
// at all; the console ttyS0 would open fine, so listing it would show.
class SystemScan : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_.AddTypicalPc();
        machine_.AddDeviceTty("ttyUSB1", "usb1/1-2/1-2:1.0/ttyUSB1");
        machine_.AddDeviceTty("ttyS3", "pnp0/00:03", "4\n");
        machine_.AddDeviceTty("ttyACM0", "usb1/1-3/1-3:1.0");
        machine_.LinkDev("ttyS0", console_.SlavePath());
        machine_.LinkDev("ttyS1", s1_.SlavePath());
        machine_.LinkDev("ttyUSB0", usb0_.SlavePath());
        machine_.LinkDev("ttyUSB1", usb1_.SlavePath());
        machine_.LinkDev("ttyS3", (machine_.Root() / "gone/ttyS3").string());
        held_ = opener_->Open("ttyUSB1");
        ASSERT_NE(held_.port, nullptr);
    }

    std::vector<std::string> Scan(std::vector<std::string>& ports) {
        const auto source = MakeSystemDeviceSource(machine_.Roots());
        std::vector<std::string> lines;
        ScanPorts(ports, *source, *opener_,
                  [&lines](std::string_view line) { lines.emplace_back(line); });
        return lines;
    }

    FakeMachine machine_;
    PseudoTerminal console_;
    PseudoTerminal s1_;
    PseudoTerminal usb0_;
    PseudoTerminal usb1_;
    std::unique_ptr<PortOpener> opener_ = MakeSystemPortOpener(machine_.Roots());
    OpenResult held_;
};

TEST_F(SystemScan, ReportsEachPortAndLeavesNoDescriptorOpen) {
    const std::vector<std::string> before = OpenDescriptors();
    std::vector<std::string> ports = {"previous"};

    const std::vector<std::string> lines = Scan(ports);

    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_THAT(ports, ElementsAre("ttyS1", "ttyUSB0"));
    EXPECT_THAT(lines, UnorderedElementsAre("Порт свободен:ttyS1", "Порт свободен:ttyUSB0",
                                            "Порт занят другой программой:ttyUSB1",
                                            "Попытка открыть несуществующий COM-порт:ttyS3",
                                            "Попытка открыть несуществующий COM-порт:ttyACM0"));
}

// A probe that kept its port (and so its lock) would make the second scan call it busy.
TEST_F(SystemScan, RepeatedScansFindTheSamePortsFree) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    const std::vector<std::string> firstLines = Scan(first);
    const std::vector<std::string> secondLines = Scan(second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(firstLines, secondLines);

    held_.port.reset();
    std::vector<std::string> third;
    Scan(third);
    EXPECT_THAT(third, ElementsAre("ttyS1", "ttyUSB0", "ttyUSB1"));
}

// Reads back everything written to a temporary stream.
std::string Contents(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char chunk[512];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        text.append(chunk, got);
    }
    return text;
}

struct TempStream {
    std::FILE* file = std::tmpfile();
    ~TempStream() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

TEST_F(SystemScan, ToolPrintsLinesToErrAndFreeNamesToOut) {
    TempStream out;
    TempStream err;
    ASSERT_NE(out.file, nullptr);
    ASSERT_NE(err.file, nullptr);

    EXPECT_EQ(tool::RunScan(machine_.Roots(), out.file, err.file), 0);

    EXPECT_EQ(Contents(out.file), "ttyS1\nttyUSB0\n");
    std::string lines = Contents(err.file);
    for (const char* line : {"Порт свободен:ttyS1\n", "Порт свободен:ttyUSB0\n",
                             "Порт занят другой программой:ttyUSB1\n",
                             "Попытка открыть несуществующий COM-порт:ttyS3\n",
                             "Попытка открыть несуществующий COM-порт:ttyACM0\n"}) {
        const auto at = lines.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        lines.erase(at, std::string(line).size());
    }
    EXPECT_EQ(lines, "");
}

TEST(ToolScan, UnreadableListIsALineNotAFailure) {
    FakeMachine machine;
    std::filesystem::remove_all(machine.Root() / "sys");
    TempStream out;
    TempStream err;
    ASSERT_NE(out.file, nullptr);
    ASSERT_NE(err.file, nullptr);

    EXPECT_EQ(tool::RunScan(machine.Roots(), out.file, err.file), 0);

    EXPECT_EQ(Contents(out.file), "");
    EXPECT_EQ(Contents(err.file), "Ошибка обращения к системному реестру\n");
}

}  // namespace
}  // namespace nec::serial
