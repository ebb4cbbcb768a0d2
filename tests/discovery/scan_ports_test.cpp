// ScanPorts against a scripted device list and scripted opens. Every call the scan makes is
// written to one trace, so a case states the whole conversation in order: which port was
// opened, which line was logged, when the probe's port was closed, and that the list was
// closed on the way out.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "serial/discovery.h"

namespace nec::serial {
namespace {

using Trace = std::vector<std::string>;

class TracedPort final : public Port {
  public:
    TracedPort(Trace& trace, std::string name) : trace_(trace), name_(std::move(name)) {}
    ~TracedPort() override { trace_.push_back("closed " + name_); }
    bool SetCtsMask(std::uint32_t /*mask*/) override { return true; }
    WaitResult WaitForCtsChange(std::uint32_t& /*events*/) override { return WaitResult::Failed; }
    bool ReadModemStatus(std::uint32_t& /*status*/) override { return false; }
    void InterruptWait() override {}

  private:
    Trace& trace_;
    std::string name_;
};

// Outcome of opening a name: OpenError::None opens it; a name not scripted is missing.
struct OpenOutcome {
    OpenError error = OpenError::None;
    std::string detail;
};

class ScriptedOpener final : public PortOpener {
  public:
    ScriptedOpener(Trace& trace, std::map<std::string, OpenOutcome> outcomes)
        : trace_(trace), outcomes_(std::move(outcomes)) {}

    OpenResult Open(const std::string& name) override {
        trace_.push_back("open " + name);
        OpenResult result;
        const auto it = outcomes_.find(name);
        if (it == outcomes_.end()) {
            result.error = OpenError::NotFound;
        } else if (it->second.error == OpenError::None) {
            result.port = std::make_unique<TracedPort>(trace_, name);
        } else {
            result.error = it->second.error;
            result.detail = it->second.detail;
        }
        return result;
    }

  private:
    Trace& trace_;
    std::map<std::string, OpenOutcome> outcomes_;
};

struct Entry {
    EnumStatus status;
    std::string name;
};

Entry Value(std::string name) {
    return {EnumStatus::Value, std::move(name)};
}
const Entry kEnd{EnumStatus::NoMoreItems, {}};
const Entry kFail{EnumStatus::Error, {}};

class ScriptedSource final : public DeviceSource {
  public:
    ScriptedSource(Trace& trace, bool opens, std::vector<Entry> entries)
        : trace_(trace), opens_(opens), entries_(std::move(entries)) {}

    bool Open() override {
        trace_.push_back(opens_ ? "list opened" : "list open failed");
        return opens_;
    }
    EnumStatus Next(std::string& name) override {
        if (next_ >= entries_.size()) {
            trace_.push_back("read past the end");
            return EnumStatus::Error;
        }
        const Entry& entry = entries_[next_++];
        name = entry.name;
        return entry.status;
    }
    void Close() override { trace_.push_back("list closed"); }

  private:
    Trace& trace_;
    bool opens_;
    std::vector<Entry> entries_;
    std::size_t next_ = 0;
};

const std::vector<std::string> kPrevious = {"COM7", "ttyOLD"};

struct ScanCase {
    const char* title;
    bool listOpens;
    std::vector<Entry> entries;
    std::map<std::string, OpenOutcome> outcomes;
    Trace expectedTrace;
    std::optional<std::vector<std::string>> expectedPorts;  // nullopt: the list is untouched
};

std::string Log(std::string_view line) {
    return "log " + std::string(line);
}

const OpenOutcome kFree{};

// clang-format off
const ScanCase kScanCases[] = {
    {"list missing: one line, no close, list untouched", false, {}, {},
     {"list open failed", Log("Ошибка обращения к системному реестру")}, std::nullopt},
    {"no devices empties the list", true, {kEnd}, {},
     {"list opened", "list closed"}, std::vector<std::string>{}},
    {"free port: line, then close, then listed", true, {Value("COM1"), kEnd},
     {{"COM1", kFree}},
     {"list opened", "open COM1", Log("Порт свободен:COM1"), "closed COM1", "list closed"},
     std::vector<std::string>{"COM1"}},
    {"missing device (2)", true, {Value("COM3"), kEnd}, {},
     {"list opened", "open COM3", Log("Попытка открыть несуществующий COM-порт:COM3"),
      "list closed"},
     std::vector<std::string>{}},
    {"held by another program (5)", true, {Value("COM4"), kEnd},
     {{"COM4", {OpenError::Busy, {}}}},
     {"list opened", "open COM4", Log("Порт занят другой программой:COM4"), "list closed"},
     std::vector<std::string>{}},
    {"sharing violation (32)", true, {Value("COM5"), kEnd},
     {{"COM5", {OpenError::SharingViolation, {}}}},
     {"list opened", "open COM5", Log("Занят другим процессом:COM5"), "list closed"},
     std::vector<std::string>{}},
    {"other failures are silent", true, {Value("COM6"), Value("COM8"), kEnd},
     {{"COM6", {OpenError::Other, {}}}, {"COM8", {static_cast<OpenError>(31), {}}}},
     {"list opened", "open COM6", "open COM8", "list closed"},
     std::vector<std::string>{}},
    {"no rights to open (Linux)", true, {Value("ttyS1"), Value("ttyUSB0"), kEnd},
     {{"ttyS1", {OpenError::PermissionDenied, {}}},
      {"ttyUSB0", {OpenError::PermissionDenied, "uucp"}}},
     {"list opened", "open ttyS1",
      Log("Нет прав на открытие порта ttyS1: добавьте пользователя в группу dialout и войдите "
          "в систему заново"),
      "open ttyUSB0",
      Log("Нет прав на открытие порта ttyUSB0: добавьте пользователя в группу uucp и войдите "
          "в систему заново"),
      "list closed"},
     std::vector<std::string>{}},
    {"lines in enumeration order, list in text order", true,
     {Value("COM2"), Value("COM10"), Value("COM1"), kEnd},
     {{"COM1", kFree}, {"COM2", kFree}, {"COM10", kFree}},
     {"list opened", "open COM2", Log("Порт свободен:COM2"), "closed COM2",
      "open COM10", Log("Порт свободен:COM10"), "closed COM10",
      "open COM1", Log("Порт свободен:COM1"), "closed COM1", "list closed"},
     std::vector<std::string>{"COM1", "COM10", "COM2"}},
    {"only free ports are listed", true,
     {Value("COM3"), Value("COM2"), Value("COM4"), Value("COM1"), kEnd},
     {{"COM1", kFree}, {"COM2", kFree}, {"COM4", {OpenError::Busy, {}}}},
     {"list opened", "open COM3", Log("Попытка открыть несуществующий COM-порт:COM3"),
      "open COM2", Log("Порт свободен:COM2"), "closed COM2",
      "open COM4", Log("Порт занят другой программой:COM4"),
      "open COM1", Log("Порт свободен:COM1"), "closed COM1", "list closed"},
     std::vector<std::string>{"COM1", "COM2"}},
    {"duplicates are kept", true, {Value("COM3"), Value("COM1"), Value("COM3"), kEnd},
     {{"COM1", kFree}, {"COM3", kFree}},
     {"list opened", "open COM3", Log("Порт свободен:COM3"), "closed COM3",
      "open COM1", Log("Порт свободен:COM1"), "closed COM1",
      "open COM3", Log("Порт свободен:COM3"), "closed COM3", "list closed"},
     std::vector<std::string>{"COM1", "COM3", "COM3"}},
    {"enumeration error drops what was found", true,
     {Value("COM2"), Value("COM1"), kFail},
     {{"COM1", kFree}, {"COM2", kFree}},
     {"list opened", "open COM2", Log("Порт свободен:COM2"), "closed COM2",
      "open COM1", Log("Порт свободен:COM1"), "closed COM1",
      Log("Ошибка обращения к системному реестру"), "list closed"},
     std::nullopt},
    {"enumeration error at once", true, {kFail}, {},
     {"list opened", Log("Ошибка обращения к системному реестру"), "list closed"},
     std::nullopt},
    {"case is ignored and equal names keep their order", true,
     {Value("com2"), Value("COM1"), Value("Com1"), Value("com10"), kEnd},
     {{"com2", kFree}, {"COM1", kFree}, {"Com1", kFree}, {"com10", kFree}},
     {"list opened", "open com2", Log("Порт свободен:com2"), "closed com2",
      "open COM1", Log("Порт свободен:COM1"), "closed COM1",
      "open Com1", Log("Порт свободен:Com1"), "closed Com1",
      "open com10", Log("Порт свободен:com10"), "closed com10", "list closed"},
     std::vector<std::string>{"COM1", "Com1", "com10", "com2"}},
};
// clang-format on

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.title;
}

class ScanPortsTable : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanPortsTable, TraceAndHandedOverList) {
    const ScanCase& c = GetParam();
    Trace trace;
    ScriptedSource source(trace, c.listOpens, c.entries);
    ScriptedOpener opener(trace, c.outcomes);
    std::vector<std::string> ports = kPrevious;

    ScanPorts(ports, source, opener,
              [&trace](std::string_view line) { trace.push_back(Log(line)); });

    EXPECT_EQ(trace, c.expectedTrace);
    EXPECT_EQ(ports, c.expectedPorts.value_or(kPrevious));
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanPortsTable, testing::ValuesIn(kScanCases),
                         [](const testing::TestParamInfo<ScanCase>& info) {
                             std::string name;
                             for (const char* p = info.param.title; *p != '\0'; ++p) {
                                 const bool word = std::isalnum(static_cast<unsigned char>(*p));
                                 name += word ? *p : '_';
                             }
                             return name;
                         });

// A log that fails mid-scan (out of memory, a closed window) must not leave the list open.
TEST(ScanPorts, ClosesTheListWhenTheLogThrows) {
    Trace trace;
    ScriptedSource source(trace, true, {Value("COM1"), Value("COM2"), kEnd});
    ScriptedOpener opener(trace, {{"COM1", kFree}, {"COM2", kFree}});
    std::vector<std::string> ports = kPrevious;

    EXPECT_THROW(ScanPorts(ports, source, opener,
                           [](std::string_view) { throw std::runtime_error("log gone"); }),
                 std::runtime_error);

    const Trace expected = {"list opened", "open COM1", "closed COM1", "list closed"};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(ports, kPrevious);
}

struct OrderCase {
    const char* a;
    const char* b;
    bool less;
};

// Text order, not numeric order, with case ignored.
const OrderCase kOrderCases[] = {
    {"COM1", "COM10", true},      {"COM10", "COM2", true},       {"COM2", "COM10", false},
    {"COM1", "com1", false},      {"com1", "COM1", false},       {"com1", "COM2", true},
    {"ttyS1", "ttyS10", true},    {"ttyS10", "ttyS2", true},     {"ttyS9", "ttyUSB0", true},
    {"ttyacm0", "ttyUSB0", true}, {"ttyUSB0", "ttyACM0", false}, {"", "COM1", true},
    {"COM1", "", false},
};

TEST(PortNameLess, TextOrderIgnoringCase) {
    for (const OrderCase& c : kOrderCases) {
        EXPECT_EQ(PortNameLess(c.a, c.b), c.less) << c.a << " < " << c.b;
    }
}

}  // namespace
}  // namespace nec::serial
