#include "ui/qt/diagram_image.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

namespace nec::ui {

DiagramImage::DiagramImage(QWidget* parent) : QWidget(parent) {
    setFixedSize(Canvas::kWidth, Canvas::kHeight);
    // Every pixel is painted from the canvas, so Qt need not clear behind it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DiagramImage::paintEvent(QPaintEvent* event) {
    // Wraps the canvas's pixels without copying; the image lives only for this paint.
    const QImage picture(canvas_.Data(), Canvas::kWidth, Canvas::kHeight,
                         static_cast<qsizetype>(Canvas::kStride), QImage::Format_RGB888);
    QPainter painter(this);
    painter.drawImage(event->rect(), picture, event->rect());
}

}  // namespace nec::ui
