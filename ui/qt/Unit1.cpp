#include "ui/qt/Unit1.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ui/form_colors.h"
#include "ui/qt/diagram_image.h"
#include "ui/qt/event_waker.h"

TForm1* Form1 = nullptr;

namespace {

QColor ToQColor(nec::Color c) {
    return {c.r, c.g, c.b};
}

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

void SetForeground(QWidget* w, nec::Color foreground) {
    QPalette p = w->palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(role, ToQColor(foreground));
    }
    w->setPalette(p);
}

void SetColors(QWidget* w, nec::Color background, nec::Color foreground) {
    SetForeground(w, foreground);
    QPalette p = w->palette();
    for (const auto role : {QPalette::Window, QPalette::Base}) {
        p.setColor(role, ToQColor(background));
    }
    w->setPalette(p);
}

void StyleButton(QPushButton* b) {
    QPalette p = b->palette();
    p.setColor(QPalette::Button, ToQColor(nec::ui::kButtonFace));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, ToQColor(nec::ui::kDisabledText));
    b->setPalette(p);
}

// A label sized as laid out, but never narrower than its text: a fallback font may be wider.
void PlaceLabel(QLabel* label, int left, int top, int width, int height) {
    label->setGeometry(left, top, std::max(width, label->sizeHint().width()), height);
}

}  // namespace

TForm1::TForm1(nec::ui::FormDeps deps)
    : QWidget(nullptr), waker_(std::make_unique<nec::ui::EventFdWaker>()) {
    BuildControls();
    CreateLogic(*waker_, std::move(deps));

    wakeNotifier_ = new QSocketNotifier(waker_->Fd(), QSocketNotifier::Read, this);
    connect(wakeNotifier_, &QSocketNotifier::activated, this, &TForm1::ApplyCaptureOutput);
    // The handlers live in a base that is no QObject, hence the lambdas.
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(PIN, &QCheckBox::toggled, this, [this] { PINClick(); });
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this, &TForm1::ShowMemo1Menu);

    FormCreate();
}

TForm1::~TForm1() {
    // The capture is joined before the waker it may still call goes.
    EndLogic();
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
    SetColors(this, nec::ui::kFormBackground, nec::ui::kFormText);
    move(19, 96);
    resize(989, 511);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(24, 32, 401, 385);
    SetColors(Memo1, nec::ui::kFormBackground, nec::ui::kMemoText);
    {
        // The frame and the scroll bar are drawn from the window colour.
        QPalette p = Memo1->palette();
        p.setColor(QPalette::Window, ToQColor(nec::ui::kMemoFrame));
        Memo1->setPalette(p);
    }
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As a Windows memo does, Tab moves on to the next control instead of into the text.
    Memo1->setTabChangesFocus(true);

    Label1 = new QLabel(QStringLiteral("ЖУРНАЛ:"), this);
    SetForeground(Label1, nec::ui::kLabelText);
    PlaceLabel(Label1, 32, 16, 60, 13);

    // Only the group box is laid out: it keeps to the bottom edge at full width, while the
    // other controls stay where they were placed.
    GroupBox1 = new QGroupBox(QStringLiteral("График"), this);
    GroupBox1->setAutoFillBackground(true);
    SetColors(GroupBox1, nec::ui::kFormBackground, nec::ui::kLabelText);
    // A frame whose top runs through the caption, the caption inset from the left, so the
    // picture at (8, 17) sits inside the frame.
    GroupBox1->setStyleSheet(
        QStringLiteral(
            "QGroupBox { background: %1; border: 1px solid #808080; margin-top: 6px; }"
            "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; color: %2; }")
            .arg(ToQColor(nec::ui::kFormBackground).name(), ToQColor(nec::ui::kLabelText).name()));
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
    SetColors(PORTS, nec::ui::kPortsBackground, nec::ui::kPortsText);

    Label2 = new QLabel(QStringLiteral("Свободные порты:"), this);
    SetForeground(Label2, nec::ui::kLabelText);
    PlaceLabel(Label2, 448, 16, 111, 13);

    Button3 = new QPushButton(QStringLiteral("Обновить"), this);
    Button3->setGeometry(584, 32, 81, 25);
    StyleButton(Button3);

    PIN = new QCheckBox(QStringLiteral("Инвертировать сигнал"), this);
    PIN->setGeometry(688, 32, std::max(177, PIN->sizeHint().width()), 17);
    PIN->setChecked(false);
    QPalette box = PIN->palette();
    box.setColor(QPalette::Base, ToQColor(nec::ui::kCheckBoxBox));
    box.setColor(QPalette::Text, ToQColor(nec::ui::kCheckMark));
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

QMenu* TForm1::CreateMemo1Menu(const QPoint& pos) {
    QMenu* menu = Memo1->createStandardContextMenu(pos);
    menu->addSeparator();
    const QString item = QString::fromUtf8(
        nec::ui::kExportCodesItem.data(), static_cast<qsizetype>(nec::ui::kExportCodesItem.size()));
    menu->addAction(item, this, [this] { ExportCodesClick(); });
    return menu;
}

void TForm1::ShowMemo1Menu(const QPoint& pos) {
    const std::unique_ptr<QMenu> menu(CreateMemo1Menu(pos));
    menu->exec(Memo1->viewport()->mapToGlobal(pos));
}

std::optional<nec::ui::ExportTarget> TForm1::AskExportTarget() {
    QStringList types;
    for (const nec::ui::ExportFileType& type : nec::ui::kExportFileTypes) {
        types << QString::fromStdString(nec::ui::FileTypeLabel(type));
    }
    QString chosen = types.front();
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт кодов"),
                                                      QString(), types.join(";;"), &chosen);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(std::max<qsizetype>(types.indexOf(chosen), 0));
    return nec::ui::ExportTarget{path.toStdString(), nec::ui::kExportFileTypes[index].format};
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TForm1::ApplyCaptureOutput() {
    waker_->Acknowledge();
    Logic().ApplyCaptureOutput();
}

TForm1* CreateForm1(nec::ui::FormDeps deps) {
    return nec::ui::CreateForm(Form1, std::move(deps));
}

void DestroyForm1() {
    nec::ui::DestroyForm(Form1);
}
