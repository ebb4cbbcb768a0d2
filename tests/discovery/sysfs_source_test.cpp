// The Linux device list on fake sysfs trees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "serial/discovery.h"
#include "tests/discovery/fake_machine.h"

namespace nec::serial {
namespace {

using test::FakeMachine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every name one pass of the source gives, sorted (directory order is arbitrary).
std::vector<std::string> ListAll(DeviceSource& source) {
    std::vector<std::string> names;
    std::string name;
    EnumStatus status = source.Next(name);
    for (; status == EnumStatus::Value; status = source.Next(name)) {
        names.push_back(name);
    }
    EXPECT_EQ(status, EnumStatus::NoMoreItems);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ListMachine(const FakeMachine& machine) {
    const auto source = MakeSystemDeviceSource(machine.Roots());
    if (!source->Open()) {
        ADD_FAILURE() << "the tty class cannot be read";
        return {};
    }
    std::vector<std::string> names = ListAll(*source);
    source->Close();
    return names;
}

TEST(SysfsSource, ListsRealPortsOnlyOnATypicalPc) {
    FakeMachine machine;
    machine.AddTypicalPc();
    // ttyS0 is the console, ttyS2 a phantom 8250 slot, the rest have no device.
    EXPECT_THAT(ListMachine(machine), ElementsAre("ttyS1", "ttyUSB0"));
}

TEST(SysfsSource, UsbAdapterWithoutUartTypeIsListed) {
    FakeMachine machine;
    machine.AddDeviceTty("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0");
    machine.AddDeviceTty("ttyACM0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0");
    EXPECT_THAT(ListMachine(machine), ElementsAre("ttyACM0", "ttyUSB0"));
}

struct TypeCase {
    const char* type;
    bool listed;
};

// Only a type that reads as the number 0 marks a slot with no UART.
TEST(SysfsSource, UartTypeAttribute) {
    const TypeCase cases[] = {{"0\n", false}, {"0", false}, {"4\n", true},
                              {"16\n", true}, {"", true},   {"junk\n", true}};
    for (const TypeCase& c : cases) {
        FakeMachine machine;
        machine.AddDeviceTty("ttyS3", "pnp0/00:03", std::string(c.type));
        EXPECT_EQ(ListMachine(machine).size(), c.listed ? 1U : 0U) << "type \"" << c.type << '"';
    }
}

TEST(SysfsSource, UnreadableTypeKeepsThePort) {
    FakeMachine machine;
    machine.AddDeviceTty("ttyS1", "pnp0/00:01");
    // A folder where the attribute should be: opens, but reading it fails.
    std::filesystem::create_directory(machine.Root() / "sys/devices/pnp0/00:01/tty/ttyS1/type");
    EXPECT_THAT(ListMachine(machine), ElementsAre("ttyS1"));
}

TEST(SysfsSource, ConsoleIsNeverListed) {
    const char* const actives[] = {"ttyS0\n", "tty0 ttyS0\n", "ttyS0 tty0", "  ttyS0  \n"};
    for (const char* active : actives) {
        FakeMachine machine;
        machine.AddDeviceTty("ttyS0", "pnp0/00:00", "4\n");
        machine.AddDeviceTty("ttyS1", "pnp0/00:01", "4\n");
        machine.SetConsoleActive(active);
        EXPECT_THAT(ListMachine(machine), ElementsAre("ttyS1")) << "active \"" << active << '"';
    }
}

TEST(SysfsSource, ConsoleOnAUsbAdapterIsNeverListed) {
    FakeMachine machine;
    machine.AddDeviceTty("ttyS0", "pnp0/00:00", "4\n");
    machine.AddDeviceTty("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0");
    machine.SetConsoleActive("ttyUSB0\n");
    EXPECT_THAT(ListMachine(machine), ElementsAre("ttyS0"));
}

TEST(SysfsSource, NamePrefixOfTheConsoleIsStillListed) {
    FakeMachine machine;
    machine.AddDeviceTty("ttyS1", "pnp0/00:01", "4\n");
    machine.AddDeviceTty("ttyS10", "pnp0/00:10", "4\n");
    machine.SetConsoleActive("ttyS10\n");
    EXPECT_THAT(ListMachine(machine), ElementsAre("ttyS1"));
}

TEST(SysfsSource, VirtualTtysAreSkipped) {
    FakeMachine machine;
    for (const char* name : {"tty", "tty0", "tty7", "tty63", "console", "ptmx", "ttyprintk"}) {
        machine.AddVirtualTty(name);
    }
    EXPECT_THAT(ListMachine(machine), IsEmpty());
}

TEST(SysfsSource, MissingTtyClassCannotBeOpened) {
    FakeMachine machine;
    std::filesystem::remove_all(machine.Root() / "sys/class");
    const auto source = MakeSystemDeviceSource(machine.Roots());
    EXPECT_FALSE(source->Open());

    const auto nowhere = MakeSystemDeviceSource({"/nonexistent-sys-root", "/nonexistent-dev"});
    EXPECT_FALSE(nowhere->Open());
}

TEST(SysfsSource, EndIsStableAndReopeningListsAgain) {
    FakeMachine machine;
    machine.AddDeviceTty("ttyS1", "pnp0/00:01", "4\n");
    const auto source = MakeSystemDeviceSource(machine.Roots());

    ASSERT_TRUE(source->Open());
    EXPECT_THAT(ListAll(*source), ElementsAre("ttyS1"));
    std::string name;
    EXPECT_EQ(source->Next(name), EnumStatus::NoMoreItems);
    source->Close();

    machine.AddDeviceTty("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0");
    ASSERT_TRUE(source->Open());
    EXPECT_THAT(ListAll(*source), ElementsAre("ttyS1", "ttyUSB0"));
    source->Close();
}

// Whatever order the directory gives, the scan hands over text order.
TEST(SysfsSource, ScanSortsInTextOrder) {
    FakeMachine machine;
    for (const char* name : {"ttyS2", "ttyUSB0", "ttyS10", "ttyS1", "ttyACM0"}) {
        machine.AddDeviceTty(name, std::string("bus/") + name, "4\n");
    }
    const auto source = MakeSystemDeviceSource(machine.Roots());

    struct FreeOpener final : PortOpener {
        struct Nothing final : Port {
            bool SetCtsMask(std::uint32_t /*mask*/) override { return true; }
            WaitResult WaitForCtsChange(std::uint32_t& /*events*/) override {
                return WaitResult::Failed;
            }
            bool ReadModemStatus(std::uint32_t& /*status*/) override { return false; }
            void InterruptWait() override {}
        };
        OpenResult Open(const std::string& /*name*/) override {
            return {std::make_unique<Nothing>(), OpenError::None, 0, {}, {}};
        }
    } opener;

    std::vector<std::string> ports;
    std::vector<std::string> lines;
    ScanPorts(ports, *source, opener,
              [&lines](std::string_view line) { lines.emplace_back(line); });

    EXPECT_THAT(ports, ElementsAre("ttyACM0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB0"));
    EXPECT_EQ(lines.size(), 5U);
}

}  // namespace
}  // namespace nec::serial
