// A window on the fake machine, and helpers to read its log and to play NEC frames on the
// fake line.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/fakes.h"
#include "ui/Unit1.h"

namespace nec::ui::testing {

inline constexpr std::uint32_t kSpaceStatus = serial::kMsCtsOn;  // receiver idle: CTS on
inline constexpr std::uint32_t kMarkStatus = 0;                  // carrier seen

// Plays level changes on a line, keeping the counter reading in microseconds.
class LinePlayer {
  public:
    // `inverted`: a receiver whose output is high while it sees the carrier.
    LinePlayer(FakeLine& line, std::int64_t startUs, bool inverted = false)
        : line_(line),
          now_(startUs),
          mark_(inverted ? kSpaceStatus : kMarkStatus),
          space_(inverted ? kMarkStatus : kSpaceStatus) {}

    // A mark of `us` begins now and ends with the line going back to space.
    void Mark(std::int64_t us) {
        line_.Change(mark_, now_);
        now_ += us;
        line_.Change(space_, now_);
    }
    // The space that began with the last mark's end lasts `us`; the next mark begins after it.
    void Space(std::int64_t us) { now_ += us; }

    // Leader, start space, 32 bits least significant first, and the closing short mark; the
    // space after that mark is left open.
    void Frame(std::uint8_t address, std::uint8_t command) {
        Mark(9000);
        Space(4500);
        const std::uint8_t bytes[4] = {address, static_cast<std::uint8_t>(~address), command,
                                       static_cast<std::uint8_t>(~command)};
        for (const std::uint8_t byte : bytes) {
            for (int bit = 0; bit < 8; ++bit) {
                Mark(560);
                Space(((byte >> bit) & 1U) != 0 ? 1690 : 560);
            }
        }
        Mark(560);
    }
    // Ends the open space with a short one and a mark: a new bit, which reports the held frame.
    void ReportHeldFrame() {
        Space(560);
        line_.Change(mark_, now_);
    }

  private:
    FakeLine& line_;
    std::int64_t now_;
    std::uint32_t mark_;
    std::uint32_t space_;
};

class WindowOnFakes {
  public:
    explicit WindowOnFakes(std::vector<std::string> registry = {})
        : registry_(std::move(registry)) {}
    ~WindowOnFakes() { DestroyForm1(); }
    WindowOnFakes(const WindowOnFakes&) = delete;
    WindowOnFakes& operator=(const WindowOnFakes&) = delete;

    TForm1& Create() {
        FormDeps deps;
        deps.roots = {"/nonexistent-sys", "/nonexistent-dev"};
        deps.deviceSource = [this] { return std::make_unique<FakeDeviceSource>(registry_); };
        deps.opener = opener;
        deps.clock = &clock;
        deps.startWait = &startWait;
        deps.reportPause = &reportPause;
        CreateForm1(std::move(deps));
        return *Form1;
    }
    TForm1& CreateShown() {
        Create().show();
        QCoreApplication::processEvents();
        return *Form1;
    }

    void SetRegistry(std::vector<std::string> names) { registry_ = std::move(names); }

    FakeLine line;
    FakeClock clock{line};
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>(line);
    FakeSleeper startWait;
    FakeSleeper reportPause;

  private:
    std::vector<std::string> registry_;
};

inline QStringList LogLines(const TForm1& form) {
    QStringList lines;
    const QTextDocument* doc = form.Memo1->document();
    if (doc->isEmpty()) {
        return lines;
    }
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        lines << b.text();
    }
    return lines;
}

inline QStringList Strings(std::initializer_list<std::string_view> lines) {
    QStringList out;
    for (const std::string_view l : lines) {
        out << QString::fromUtf8(l.data(), static_cast<qsizetype>(l.size()));
    }
    return out;
}

inline QString Q(std::string_view a, std::string_view b = {}) {
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())) +
           QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()));
}

// Serves the window's events until `done` holds; false if it never did within `limitMs`.
// A generous limit: it only guards against a hang, it measures nothing.
inline bool ServeUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

}  // namespace nec::ui::testing
