/*
 * Google tests of the Qt window running on fake devices: its start-up state and layout, and how
 * clicks, Tab, the capture's wake-up and the diagram pass between the form logic and the screen.
 * They also cover closing while a capture runs and the export of codes from the log's context
 * menu. Each test builds the form through WindowOnFakes and drives it with widget calls, synthetic
 * events or LinePlayer pulses on the fake line. It then pumps the event loop with ServeUntil or
 * processEvents until the awaited log line, paint or state shows up. Menus and file dialogs run
 * their own loops, so they are answered from a zero-delay timer queued before they open.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "decoder/canvas.h"
#include "decoder/frame_report.h"
#include "decoder/nec_decoder.h"
#include "serial/messages.h"
#include "tests/support/qt_window_fixture.h"
#include "ui/qt/diagram_image.h"

namespace nec::ui {
namespace {

using test::LinePlayer;
using test::LogLines;
using test::Q;
using test::ServeUntil;
using test::WindowOnFakes;

namespace text = serial::text;

// Expected log lines are built with Q from the serial texts. After a refresh, a log whose only
// free port is COM1 ends with the stop line, then kFreeCom1, then kOneFree.
const QString kStopCom1 = Q(text::kStopped, "COM1");
const QString kFreeCom1 = Q(text::kPortFree, "COM1");
const QString kOneFree = Q("1", text::kFreeCount);

// ---------------------------------------------------------------------------------------------
// Start-up

TEST(WindowStartUp, Form1IsSetWhileTheWindowIsCreated) {
    WindowOnFakes w({"COM1"});
    TForm1* during = nullptr;
    // The hook runs inside the fake start wait while Create is still building the window, so what
    // it records shows whether the global Form1 is already set before construction returns.
    w.startWait.hook = [&](unsigned) { during = Form1; };
    TForm1& form = w.Create();
    EXPECT_EQ(during, &form);
}

TEST(WindowStartUp, ShowClearsTheDiagram) {
    WindowOnFakes w;
    TForm1& form = w.Create();
    Canvas& picture = form.S->Picture();
    // The picture is painted red before show, so the comparison below passes only if showing the
    // window rewrote every byte.
    picture.SetBrushColor(clRed);
    picture.FillRect({0, 0, Canvas::kWidth, Canvas::kHeight});
    form.show();
    QCoreApplication::processEvents();
    const Canvas black;
    // All Stride times Height bytes are compared, padding included, against a freshly constructed
    // Canvas.
    EXPECT_TRUE(std::equal(picture.Data(), picture.Data() + Canvas::kStride * Canvas::kHeight,
                           black.Data()));
}

TEST(WindowStartUp, LayoutAndLooks) {
    WindowOnFakes w;
    TForm1& form = w.CreateShown();
    EXPECT_EQ(form.windowTitle(), "ДЕКОДЕР NEC");
    // These are fixed pixel values, so any change to the form's layout must change them too.
    EXPECT_EQ(form.size(), QSize(989, 511));
    EXPECT_EQ(form.Memo1->geometry(), QRect(24, 32, 401, 385));
    EXPECT_EQ(form.Button1->geometry(), QRect(448, 72, 121, 25));
    EXPECT_EQ(form.Button2->geometry(), QRect(448, 104, 121, 25));
    EXPECT_EQ(form.PORTS->geometry(), QRect(448, 32, 121, 21));
    EXPECT_EQ(form.Button3->geometry(), QRect(584, 32, 81, 25));
    EXPECT_EQ(form.PIN->pos(), QPoint(688, 32));
    EXPECT_EQ(form.Label1->pos(), QPoint(32, 16));
    EXPECT_EQ(form.Label2->pos(), QPoint(448, 16));
    EXPECT_EQ(form.GroupBox1->geometry(), QRect(0, 437, 989, 74));
    EXPECT_EQ(form.S->geometry(), QRect(8, 17, Canvas::kWidth, Canvas::kHeight));
    EXPECT_EQ(form.S->parentWidget(), form.GroupBox1);
    EXPECT_EQ(form.Button1->text(), "Старт");
    EXPECT_EQ(form.Button2->text(), "Стоп");
    EXPECT_EQ(form.Button3->text(), "Обновить");
    EXPECT_EQ(form.PIN->text(), "Инвертировать сигнал");
    EXPECT_EQ(form.Label1->text(), "ЖУРНАЛ:");
    EXPECT_EQ(form.Label2->text(), "Свободные порты:");
    EXPECT_EQ(form.GroupBox1->title(), "График");
    EXPECT_TRUE(form.Button1->isEnabled());
    EXPECT_FALSE(form.Button2->isEnabled());
    EXPECT_FALSE(form.PIN->isChecked());
    EXPECT_TRUE(form.PORTS->isEditable());
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_TRUE(form.font().bold());

    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0, 0, 0));
    EXPECT_EQ(form.palette().color(QPalette::WindowText), QColor(0, 255, 255));
    EXPECT_EQ(form.Label1->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(form.Memo1->palette().color(QPalette::Base), QColor(0, 0, 0));
    EXPECT_EQ(form.Memo1->palette().color(QPalette::Text), QColor(166, 202, 240));
    EXPECT_EQ(form.PORTS->palette().color(QPalette::Base), QColor(17, 11, 74));
    EXPECT_EQ(form.PORTS->palette().color(QPalette::Text), QColor(0, 255, 0));

    // Tab order, leaving out the inner widgets (scroll bars, the combo box's editor).
    const std::vector<QWidget*> controls = {form.Memo1, form.GroupBox1, form.Button1, form.Button2,
                                            form.PORTS, form.Button3,   form.PIN};
    // The walk starts at Memo1 and follows the circular focus chain back to Memo1. Only the listed
    // controls are kept, in the order met, so inner widgets do not upset the comparison.
    std::vector<QWidget*> chain;
    QWidget* next = form.Memo1;
    do {
        if (std::find(controls.begin(), controls.end(), next) != controls.end()) {
            chain.push_back(next);
        }
        next = next->nextInFocusChain();
    } while (next != form.Memo1);
    EXPECT_EQ(chain, controls);

    // Only the group box follows a resize, along the bottom edge at full width.
    form.resize(1200, 700);
    QCoreApplication::processEvents();
    // The group box keeps its 74-pixel height and stays on the bottom edge: 700 - 74 = 626. The
    // log and the refresh button stay exactly where they were.
    EXPECT_EQ(form.GroupBox1->geometry(), QRect(0, 700 - 74, 1200, 74));
    EXPECT_EQ(form.Memo1->geometry(), QRect(24, 32, 401, 385));
    EXPECT_EQ(form.Button3->geometry(), QRect(584, 32, 81, 25));
}

// ---------------------------------------------------------------------------------------------
// What the Qt front end adds to the form logic (which has its own tests): the clicks reach it,
// Tab leaves the log, the capture's wake-up is served and acknowledged, a drawing is painted.

TEST(Window, ClicksReachTheFormLogic) {
    WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    // With COM1 the only free port, the form must already be capturing as soon as it is shown, or
    // the clicks below test nothing.
    ASSERT_TRUE(form.Capturing());
    form.Button2->click();
    EXPECT_FALSE(form.Capturing());
    EXPECT_TRUE(form.Button1->isEnabled());
    EXPECT_FALSE(form.Button2->isEnabled());
    EXPECT_EQ(LogLines(form).last(), kStopCom1);

    form.PIN->click();
    // Each click on PIN toggles the CTS bit in the shared InvertMask, so two clicks bring it back
    // to 0.
    EXPECT_EQ(form.State().InvertMask.load(), kInvertCts);
    form.PIN->click();
    EXPECT_EQ(form.State().InvertMask.load(), 0);

    // Text typed into the editable combo box takes precedence, so Start opens COM7 even though the
    // fakes only list COM1.
    form.PORTS->setEditText("COM7");
    form.Button1->click();
    EXPECT_EQ(LogLines(form).last(), Q(text::kStarted, "COM7"));
    EXPECT_FALSE(form.Button1->isEnabled());
    EXPECT_TRUE(form.Button2->isEnabled());

    // A refresh first stops the running capture, then lists the free ports and refills the combo
    // box with them.
    form.Button3->click();
    EXPECT_FALSE(form.Capturing());
    EXPECT_EQ(LogLines(form).mid(LogLines(form).size() - 3),
              QStringList({Q(text::kStopped, "COM7"), kFreeCom1, kOneFree}));
    EXPECT_EQ(form.PORTS->count(), 1);
    EXPECT_EQ(form.PORTS->currentText(), "COM1");
}

TEST(Window, TabLeavesTheLog) {
    WindowOnFakes w;
    TForm1& form = w.CreateShown();
    form.activateWindow();
    form.Memo1->setFocus();
    // The event carries a tab character, so a log that accepted Tab as typing would gain text
    // instead of losing focus.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QCoreApplication::sendEvent(form.Memo1, &tab);
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty()) << "no Tab went into the text";
    EXPECT_FALSE(form.Memo1->hasFocus());
}

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
  public:
    // The paint is passed on to the base filter, so counting never swallows it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
    int paints = 0;
};

TEST(Window, FrameDrawingIsPaintedInSPixelExact) {
    WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    ASSERT_TRUE(form.Capturing());
    QCoreApplication::processEvents();
    PaintCounter counter;
    form.S->installEventFilter(&counter);

    LinePlayer play(w.line, 1'000'000);
    play.Frame(0x04, 0x1A);
    play.ReportHeldFrame();
    const QString frameLine = "Адрес: 04 Команда:1A";
    // On a timeout, the whole log is printed, one line per row.
    ASSERT_TRUE(ServeUntil([&] { return LogLines(form).contains(frameLine); }))
        << LogLines(form).join(QChar(10)).toStdString();
    ASSERT_TRUE(ServeUntil([&] { return counter.paints > 0; })) << "the drawing repaints S";

    // The closing mark and the reporting space sit at position 1 by then: an outline bar first.
    const Canvas& shown = form.S->Picture();
    EXPECT_EQ(shown.Pixel(10, 5), clYellow) << "the drawing reached the picture";
    // What reaches the screen is that picture, unscaled.
    const QImage onScreen = form.S->grab().toImage().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(onScreen.size(), QSize(Canvas::kWidth, Canvas::kHeight));
    for (int y = 0; y < Canvas::kHeight; ++y) {
        for (int x = 0; x < Canvas::kWidth; ++x) {
            const QColor c = onScreen.pixelColor(x, y);
            const Color want = shown.Pixel(x, y);
            // ASSERT stops at the first mismatch instead of reporting every pixel that differs.
            ASSERT_EQ(c, QColor(want.r, want.g, want.b)) << "at " << x << "," << y;
        }
    }
}

// The wake-up is acknowledged when served: a descriptor left readable would wake the window's
// thread again and again, at full CPU, with nothing to do.
TEST(Window, TheWakeUpIsAcknowledged) {
    WindowOnFakes w;
    TForm1& form = w.CreateShown();
    auto* notifier = form.findChild<QSocketNotifier*>();
    ASSERT_NE(notifier, nullptr);
    // A zero timeout makes poll a non-blocking check: 0 means the descriptor is not readable, and
    // 1 means it is.
    pollfd wake{static_cast<int>(notifier->socket()), POLLIN, 0};
    ASSERT_EQ(::poll(&wake, 1, 0), 0);

    // Appending through the capture sink is what makes the descriptor readable and wakes the
    // window's thread.
    form.CaptureSink().AppendLine("x");
    ASSERT_EQ(::poll(&wake, 1, 0), 1) << "the capture woke the window";
    ASSERT_TRUE(ServeUntil([&] { return LogLines(form).contains("x"); }));
    EXPECT_EQ(::poll(&wake, 1, 0), 0) << "the served wake-up is acknowledged";
}

TEST(Window, CloseWhileCapturingStopsWithoutAStopLine) {
    WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    ASSERT_TRUE(form.Capturing());
    // Closing the window stops the capture without appending the stop line that a Stop click would
    // add.
    form.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(LogLines(form).contains(kStopCom1));
    // DestroyForm1 clears the global and tears the form down. After that, the fake opener must
    // hold no port.
    DestroyForm1();
    EXPECT_EQ(Form1, nullptr);
    EXPECT_TRUE(w.opener->Held().empty()) << "the port is closed after the capture is joined";
}

// ---------------------------------------------------------------------------------------------
// «Экспорт кодов…»

const QString kExportItem = Q(kExportCodesItem);

// Collects the menu's action texts in the order they appear.
QStringList ActionTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts << action->text();
    }
    return texts;
}

TEST(WindowExport, TheLogsContextMenuOffersTheExport) {
    WindowOnFakes w;
    TForm1& form = w.CreateShown();
    QStringList items;
    // The menu runs its own loop; read it and close it from inside that loop.
    QTimer::singleShot(0, [&] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            items = ActionTexts(*popup);
            popup->close();
        }
    });
    const QPoint at(10, 10);
    // The event goes to the viewport, which is where the text box receives its mouse input. It
    // carries both the local position and the matching global one.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, form.Memo1->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(form.Memo1->viewport(), &event);
    ASSERT_FALSE(items.isEmpty()) << "a menu popped up";
    // The export item comes last, and more than two items means the text box's standard entries
    // are still there.
    EXPECT_EQ(items.back(), kExportItem);
    EXPECT_GT(items.size(), 2) << "the text box's own items stay: "
                               << items.join('|').toStdString();
}

TEST(WindowExport, TheItemAsksForAFileAndItsTypeDecidesTheFormat) {
    WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    LinePlayer play(w.line, 1'000'000);
    play.Frame(0x04, 0x08);
    // Waits until the decoder has recorded at least one code, so the export has something to
    // write.
    ASSERT_TRUE(ServeUntil([&] { return !form.Logic().Codes().empty(); }));

    const QTemporaryDir folder;
    const QString typed = folder.filePath(QStringLiteral("codes"));
    QStringList types;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            types = dialog->nameFilters();
            // Selects the third filter. value(2) gives an empty string if fewer than three filters
            // exist, and the filter list check below then fails.
            dialog->selectNameFilter(types.value(2));
            dialog->selectFile(typed);
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as OK does
        }
    });
    // The test owns the returned menu. Triggering its last action opens the dialog and writes the
    // file before trigger returns.
    const std::unique_ptr<QMenu> menu(form.CreateMemo1Menu({0, 0}));
    const QList<QAction*> actions = menu->actions();
    ASSERT_FALSE(actions.isEmpty());
    ASSERT_EQ(actions.back()->text(), kExportItem);
    actions.back()->trigger();

    EXPECT_EQ(types, (QStringList{"Раскладка ir-keytable (*.toml)", "Пульт LIRC (*.lircd.conf)",
                                  "Flipper Zero (*.ir)"}));
    // The name was typed without an extension, so the file's suffix comes from the chosen filter.
    const QString written = typed + ".ir";
    EXPECT_EQ(LogLines(form).back(), Q(kCodesSaved, "1):") + written);
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Starting with this header shows the chosen filter decided the format and not just the name.
    EXPECT_TRUE(file.readAll().startsWith("Filetype: IR signals file"));
}

}  // namespace
}  // namespace nec::ui

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs this without the test's environment; the tests need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // The offscreen platform is set only if none is given, so a run under xvfb-run keeps its
        // own platform. It must be set before QApplication is constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QApplication is created after InitGoogleTest has removed the gtest flags from argc and argv.
    const QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
