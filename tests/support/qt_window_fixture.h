// The Qt window on the fake machine (tests/support/form_fixture.h), and helpers to serve it and
// read its log.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

#include <functional>
#include <initializer_list>
#include <string_view>

#include "tests/support/form_fixture.h"
#include "ui/qt/Unit1.h"

namespace nec::test {

// The Qt window over the fake machine; destroyed with the fixture.
class WindowOnFakes : public FormFixture {
  public:
    using FormFixture::FormFixture;
    ~WindowOnFakes() { DestroyForm1(); }
    WindowOnFakes(const WindowOnFakes&) = delete;
    WindowOnFakes& operator=(const WindowOnFakes&) = delete;

    TForm1& Create() {
        CreateForm1(Deps());
        return *Form1;
    }
    TForm1& CreateShown() {
        Create().show();
        QCoreApplication::processEvents();
        return *Form1;
    }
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

}  // namespace nec::test
