// The fake machine a form runs on, wired into the form's dependencies: what the form logic's
// tests and both windows' fixtures share. Each toolkit's fixture adds only how its window is
// created, served and read.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/form_fakes.h"
#include "ui/form_logic.h"

namespace nec::test {

class FormFixture {
  public:
    // `registry`: the system's port list, in enumeration order.
    explicit FormFixture(std::vector<std::string> registry = {}) : registry_(std::move(registry)) {}
    FormFixture(const FormFixture&) = delete;
    FormFixture& operator=(const FormFixture&) = delete;
    ~FormFixture() = default;

    // Every dependency on the fakes below. The roots lead nowhere, so nothing a test leaves
    // out can reach the machine's real ports.
    ui::FormDeps Deps() {
        ui::FormDeps deps;
        deps.roots = {"/nonexistent-sys", "/nonexistent-dev"};
        deps.deviceSource = [this] {
            if (onScan) {
                onScan();
            }
            return std::make_unique<FakeDeviceSource>(registry_);
        };
        deps.opener = opener;
        deps.clock = &clock;
        deps.startWait = &startWait;
        deps.reportPause = &reportPause;
        return deps;
    }

    void SetRegistry(std::vector<std::string> names) { registry_ = std::move(names); }

    FakeLine line;
    FakeClock clock{line};
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>(line);
    FakeSleeper startWait;
    FakeSleeper reportPause;
    std::function<void()> onScan;  // runs at the start of every scan

  private:
    std::vector<std::string> registry_;
};

}  // namespace nec::test
