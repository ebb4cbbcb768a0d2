// The scan on a fake machine with kernel IR receivers beside its serial ports: the listing
// opens nothing, each receiver is probed through the real openers like a port, and the free
// ones are sorted in with the serial ports. The receivers are pseudo-terminals whose LIRC
// ioctls the seam answers (tests/serial/fake_lirc.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "serial/discovery.h"
#include "serial/port.h"
#include "tests/discovery/fake_machine.h"
#include "tests/serial/fake_lirc.h"
#include "tests/support/text_files.h"
#include "tools/nec_decode/scan.h"

namespace nec::serial {
namespace {

using test::OpenDescriptors;
using test::SplitLines;
using test::TempStream;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// A PC with its console on ttyS0, ttyS1 and ttyUSB0 free, and five receivers: lirc0 and
// lirc10 free (GPIO and USB), lirc1 a TV card that decodes key codes itself, lirc2 held by
// another copy of the program, lirc3 listed by the kernel but without a node yet, lirc4 an IR
// transmitter.
class KernelIrScan : public ::testing::Test, protected test::TypicalPcScan {
  protected:
    void SetUp() override {
        for (const test::FakeReceiver* r : {&gpio_, &usb_, &tvCard_, &held_, &transmitter_}) {
            ASSERT_TRUE(r->ok());
            seam_.Add(*r);
        }
        AddReceiver("lirc0", "platform/ir-receiver@12", "rc0", gpio_);
        AddReceiver("lirc10", "pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0", "rc10", usb_);
        AddReceiver("lirc1", "pci0000:00/0000:00:1e.0/0000:05:00.0", "rc1", tvCard_);
        AddReceiver("lirc2", "pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.0", "rc2", held_);
        machine_.AddLircDevice("lirc3", "pci0000:00/0000:00:14.0/usb1/1-6/1-6:1.0", "rc3", "252:3");
        AddReceiver("lirc4", "platform/ir-transmitter@13", "rc4", transmitter_);
        holder_ = opener_->Open("lirc2");
        ASSERT_NE(holder_.port, nullptr);
    }

    void AddReceiver(const std::string& name, const std::string& parent, const std::string& rc,
                     const test::FakeReceiver& receiver) {
        machine_.AddLircDevice(name, parent, rc, receiver.NumberText());
        machine_.LinkDev(name, receiver.SlavePath());
    }

    test::FakeReceiver gpio_;
    test::FakeReceiver usb_;
    test::FakeReceiver tvCard_{test::kScancodeReceiver};
    test::FakeReceiver held_;
    test::FakeReceiver transmitter_{test::kTransmitter};
    test::FakeLircSeam seam_;
    OpenResult holder_;
};

const std::vector<std::string> kProbeLines = {
    "Порт свободен:ttyS1",
    "Порт свободен:ttyUSB0",
    "Порт свободен:lirc0",
    "Порт свободен:lirc10",
    "Приёмник выдаёт только коды клавиш, без длительностей:lirc1",
    "Порт занят другой программой:lirc2",
    "Попытка открыть несуществующий COM-порт:lirc3",
    "ИК-устройство только передаёт, приёма нет:lirc4",
};

TEST_F(KernelIrScan, ListingNamesEveryReceiverAndOpensNothing) {
    const std::vector<std::string> before = OpenDescriptors();
    const int modeSets = seam_.modeSets;  // lirc2's holder set its mode
    const auto source = MakeSystemDeviceSource(machine_.Roots());
    ASSERT_TRUE(source->Open());
    std::vector<std::string> names;
    std::string name;
    while (source->Next(name) == EnumStatus::Value) {
        names.push_back(name);
        EXPECT_EQ(seam_.modeSets, modeSets) << "listing " << name;
    }
    source->Close();
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("lirc0", "lirc1", "lirc10", "lirc2", "lirc3", "lirc4", "ttyS1",
                                   "ttyUSB0"));
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(KernelIrScan, ProbesReceiversLikePortsAndSortsTheFreeOnesIn) {
    const std::vector<std::string> before = OpenDescriptors();
    std::vector<std::string> ports = {"previous"};

    const std::vector<std::string> lines = Scan(ports);

    EXPECT_THAT(ports, ElementsAre("lirc0", "lirc10", "ttyS1", "ttyUSB0"));
    EXPECT_THAT(lines, UnorderedElementsAreArray(kProbeLines));
    EXPECT_EQ(OpenDescriptors(), before);

    // Once its holder lets go, lirc2 is free like the others.
    holder_.port.reset();
    std::vector<std::string> again;
    Scan(again);
    EXPECT_THAT(again, ElementsAre("lirc0", "lirc10", "lirc2", "ttyS1", "ttyUSB0"));
}

TEST_F(KernelIrScan, ToolListsTheFreeReceiversWithThePorts) {
    TempStream out;
    TempStream err;
    ASSERT_NE(out.file, nullptr);
    ASSERT_NE(err.file, nullptr);

    EXPECT_EQ(tool::RunScan(machine_.Roots(), out.file, err.file), 0);

    EXPECT_EQ(out.Text(), "lirc0\nlirc10\nttyS1\nttyUSB0\n");
    EXPECT_THAT(SplitLines(err.Text()), UnorderedElementsAreArray(kProbeLines));
}

}  // namespace
}  // namespace nec::serial
