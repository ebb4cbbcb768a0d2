#include "ui/qt/Unit1.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ui/qt/diagram_image.h"
#include "ui/qt/event_waker.h"

TForm1* Form1 = nullptr;

namespace {

// The window's colours, from the toolkit's standard palette.
const QColor kBlack(0, 0, 0);
const QColor kAqua(0, 255, 255);
const QColor kLime(0, 255, 0);
const QColor kSkyBlue(166, 202, 240);
const QColor kIndigo(17, 11, 74);
// Not given by the layout: a dark button face so the aqua captions stay legible, a dimmed
// caption for a disabled button so Start and Stop show which one can be pressed, and the
// usual white box of a check box.
const QColor kButtonFace(45, 45, 60);
const QColor kDisabledText(110, 110, 110);
const QColor kWhite(255, 255, 255);
const QColor kFrameGrey(160, 160, 160);

// "MS Sans Serif" 8 pt bold (11 px at 96 dpi); where that font is missing, a sans font of the
// same pixel size keeps the laid-out controls readable.
QFont FormFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setBold(true);
    font.setStyleHint(QFont::SansSerif);
    if (!QFontInfo(font).exactMatch()) {
        font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                          QStringLiteral("DejaVu Sans")});
    }
    return font;
}

void SetColors(QWidget* w, const QColor& background, const QColor& foreground) {
    QPalette p = w->palette();
    for (const auto role : {QPalette::Window, QPalette::Base}) {
        p.setColor(role, background);
    }
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(role, foreground);
    }
    w->setPalette(p);
}

void StyleButton(QPushButton* b) {
    QPalette p = b->palette();
    p.setColor(QPalette::Button, kButtonFace);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabledText);
    b->setPalette(p);
}

void SetForeground(QWidget* w, const QColor& foreground) {
    QPalette p = w->palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(role, foreground);
    }
    w->setPalette(p);
}

// A label sized as laid out, but never narrower than its text: a fallback font may be wider.
void PlaceLabel(QLabel* label, int left, int top, int width, int height) {
    label->setGeometry(left, top, std::max(width, label->sizeHint().width()), height);
}

}  // namespace

TForm1::TForm1(nec::ui::FormDeps deps)
    : QWidget(nullptr), waker_(std::make_unique<nec::ui::EventFdWaker>()) {
    BuildControls();
    nec::ui::FormView& view = *this;
    logic_ = std::make_unique<nec::ui::FormLogic>(view, *waker_, std::move(deps));

    wakeNotifier_ = new QSocketNotifier(waker_->Fd(), QSocketNotifier::Read, this);
    connect(wakeNotifier_, &QSocketNotifier::activated, this, &TForm1::ApplyCaptureOutput);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(PIN, &QCheckBox::toggled, this, &TForm1::PINClick);

    FormCreate();
}

TForm1::~TForm1() {
    // Closing ends the capture without a log line, before the waker it may still call goes.
    logic_.reset();
    delete wakeNotifier_;  // before the waker closes the descriptor it watches
    wakeNotifier_ = nullptr;
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

void TForm1::BuildControls() {
    setWindowTitle(QStringLiteral("ДЕКОДЕР NEC"));
    setFont(FormFont());
    setAutoFillBackground(true);
    SetColors(this, kBlack, kAqua);
    move(19, 96);
    resize(989, 511);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(24, 32, 401, 385);
    SetColors(Memo1, kBlack, kSkyBlue);
    {
        // The frame and the scroll bar are drawn from the window colour: grey keeps them
        // visible on the black form, as the memo's sunken border is.
        QPalette p = Memo1->palette();
        p.setColor(QPalette::Window, kFrameGrey);
        Memo1->setPalette(p);
    }
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As a Windows memo does, Tab moves on to the next control instead of into the text.
    Memo1->setTabChangesFocus(true);

    Label1 = new QLabel(QStringLiteral("ЖУРНАЛ:"), this);
    SetForeground(Label1, kLime);
    PlaceLabel(Label1, 32, 16, 60, 13);

    // Only the group box is laid out: it keeps to the bottom edge at full width, while the
    // other controls stay where they were placed.
    GroupBox1 = new QGroupBox(QStringLiteral("График"), this);
    GroupBox1->setAutoFillBackground(true);
    SetColors(GroupBox1, kBlack, kLime);
    // A frame whose top runs through the caption, the caption inset from the left, so the
    // picture at (8, 17) sits inside the frame.
    GroupBox1->setStyleSheet(QStringLiteral(
        "QGroupBox { background: black; border: 1px solid #808080; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; color: lime; }"));
    GroupBox1->setFixedHeight(74);
    auto* bottom = new QVBoxLayout(this);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    bottom->addStretch(1);
    bottom->addWidget(GroupBox1);

    S = new nec::ui::DiagramImage(GroupBox1);
    S->move(8, 17);

    Button1 = new QPushButton(QStringLiteral("Старт"), this);
    Button1->setGeometry(448, 72, 121, 25);
    StyleButton(Button1);
    Button2 = new QPushButton(QStringLiteral("Стоп"), this);
    Button2->setGeometry(448, 104, 121, 25);
    StyleButton(Button2);

    PORTS = new QComboBox(this);
    PORTS->setGeometry(448, 32, 121, 21);
    PORTS->setEditable(true);
    // Items stay in the order the scan gives; a typed name is opened as typed, not completed
    // to a listed one and not added to the list.
    PORTS->setInsertPolicy(QComboBox::NoInsert);
    PORTS->setCompleter(nullptr);
    SetColors(PORTS, kIndigo, kLime);

    Label2 = new QLabel(QStringLiteral("Свободные порты:"), this);
    SetForeground(Label2, kLime);
    PlaceLabel(Label2, 448, 16, 111, 13);

    Button3 = new QPushButton(QStringLiteral("Обновить"), this);
    Button3->setGeometry(584, 32, 81, 25);
    StyleButton(Button3);

    PIN = new QCheckBox(QStringLiteral("Инвертировать сигнал"), this);
    PIN->setGeometry(688, 32, std::max(177, PIN->sizeHint().width()), 17);
    PIN->setChecked(false);
    QPalette box = PIN->palette();
    box.setColor(QPalette::Base, kWhite);
    box.setColor(QPalette::Text, kBlack);  // the check mark
    PIN->setPalette(box);

    setTabOrder(Memo1, GroupBox1);
    setTabOrder(GroupBox1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, PORTS);
    setTabOrder(PORTS, Button3);
    setTabOrder(Button3, PIN);
}

std::string TForm1::PortText() const {
    return PORTS->currentText().toStdString();
}

void TForm1::SetPorts(const std::vector<std::string>& names) {
    PORTS->clear();
    PORTS->clearEditText();
    for (const std::string& name : names) {
        PORTS->addItem(QString::fromStdString(name));
    }
    if (PORTS->count() > 0) {
        PORTS->setCurrentIndex(0);
        PORTS->setEditText(PORTS->itemText(0));
    }
}

void TForm1::SetStartEnabled(bool enabled) {
    Button1->setEnabled(enabled);
    Button2->setEnabled(!enabled);
}

bool TForm1::InvertChecked() const {
    return PIN->isChecked();
}

void TForm1::AppendLog(std::string_view lines) {
    Memo1->appendPlainText(QString::fromUtf8(lines.data(), static_cast<qsizetype>(lines.size())));
}

void TForm1::ShowDrawing(const nec::Drawing& drawing) {
    drawing.ReplayOn(S->Picture());
    S->update();
}

void TForm1::FormCreate() {
    logic_->FormCreate();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TForm1::FormShow() {
    logic_->FormShow();
}

void TForm1::Button1Click() {
    logic_->Start();
}

void TForm1::Button2Click() {
    logic_->Stop();
}

void TForm1::Button3Click() {
    logic_->Refresh();
}

void TForm1::PINClick() {
    logic_->InvertClicked();
}

void TForm1::ApplyCaptureOutput() {
    waker_->Acknowledge();
    logic_->ApplyCaptureOutput();
}

TForm1* CreateForm1(nec::ui::FormDeps deps) {
    // Form1 must name the window while its constructor runs FormCreate.
    void* storage = ::operator new(sizeof(TForm1));
    Form1 = static_cast<TForm1*>(storage);
    try {
        return new (storage) TForm1(std::move(deps));
    } catch (...) {
        Form1 = nullptr;
        ::operator delete(storage);
        throw;
    }
}

void DestroyForm1() {
    delete Form1;  // the destructor clears Form1
    Form1 = nullptr;
}
