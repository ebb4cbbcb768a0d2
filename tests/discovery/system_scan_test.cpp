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
#include "tests/support/text_files.h"
#include "tools/nec_decode/scan.h"

namespace nec::serial {
namespace {

using test::FakeMachine;
using test::OpenDescriptors;
using test::TempStream;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// ttyS1 and ttyUSB0 free, ttyUSB1 held by someone, ttyS3's node gone, ttyACM0 with no node
// at all; the console ttyS0 would open fine, so listing it would show.
class SystemScan : public ::testing::Test, protected test::TypicalPcScan {
  protected:
    void SetUp() override {
        machine_.AddDeviceTty("ttyUSB1", "usb1/1-2/1-2:1.0/ttyUSB1");
        machine_.AddDeviceTty("ttyS3", "pnp0/00:03", "4\n");
        machine_.AddDeviceTty("ttyACM0", "usb1/1-3/1-3:1.0");
        machine_.LinkDev("ttyUSB1", usb1_);
        machine_.LinkDev("ttyS3", (machine_.Root() / "gone/ttyS3").string());
        held_ = opener_->Open("ttyUSB1");
        ASSERT_NE(held_.port, nullptr);
    }

    test::PseudoTerminal usb1_;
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

TEST_F(SystemScan, ToolPrintsLinesToErrAndFreeNamesToOut) {
    TempStream out;
    TempStream err;
    ASSERT_NE(out.file, nullptr);
    ASSERT_NE(err.file, nullptr);

    EXPECT_EQ(tool::RunScan(machine_.Roots(), out.file, err.file), 0);

    EXPECT_EQ(out.Text(), "ttyS1\nttyUSB0\n");
    std::string lines = err.Text();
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

    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(err.Text(), "Ошибка обращения к системному реестру\n");
}

}  // namespace
}  // namespace nec::serial
