// The image S: shows the diagram's Canvas at its own size, unscaled, from its top-left corner.
#pragma once

#include <QWidget>

#include "decoder/canvas.h"

namespace nec::ui {

class DiagramImage final : public QWidget {
  public:
    explicit DiagramImage(QWidget* parent);

    // The picture the window's thread draws on; call update() after changing it.
    [[nodiscard]] Canvas& Picture() { return canvas_; }
    [[nodiscard]] const Canvas& Picture() const { return canvas_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Canvas canvas_;
};

}  // namespace nec::ui
