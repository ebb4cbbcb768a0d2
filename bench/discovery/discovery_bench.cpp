// One Refresh on a machine with 64 serial ports: list them from sysfs, open and close each.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "serial/discovery.h"
#include "tests/discovery/fake_machine.h"

namespace nec::serial {
namespace {

using test::FakeMachine;
using test::PseudoTerminal;

constexpr int kPorts = 64;

void BM_ScanPorts(benchmark::State& state) {
    FakeMachine machine;
    std::vector<std::unique_ptr<PseudoTerminal>> terminals;
    for (int i = 0; i < kPorts; ++i) {
        const std::string name = (i % 2 == 0 ? "ttyS" : "ttyUSB") + std::to_string(i);
        machine.AddDeviceTty(name, "bus/port" + std::to_string(i), "4\n");
        terminals.push_back(std::make_unique<PseudoTerminal>());
        machine.LinkDev(name, *terminals.back());
    }
    const auto source = MakeSystemDeviceSource(machine.Roots());
    const auto opener = MakeSystemPortOpener(machine.Roots());
    std::vector<std::string> ports;
    std::size_t lines = 0;

    for (auto _ : state) {
        ScanPorts(ports, *source, *opener, [&lines](std::string_view) { ++lines; });
        benchmark::DoNotOptimize(ports.data());
    }
    if (ports.size() != kPorts) {
        state.SkipWithError("not every port was found free");
    }
    state.counters["ports"] = static_cast<double>(ports.size());
}
BENCHMARK(BM_ScanPorts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nec::serial
