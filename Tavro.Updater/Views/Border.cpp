// Painting of the border and its background.
#include "Views/Border.h"

#include <QPainter>

namespace Tavro::Updater::Views {

// Both colours start invalid and the thickness 0, so a new Border paints nothing until a setter is
// called.
Border::Border(QWidget* parent) : QWidget(parent) {}

void Border::setBorderBrush(const QColor& color)
{
    _borderBrush = color;
    update();
}

void Border::setBorderThickness(int thickness)
{
    _borderThickness = thickness;
    // Equal margins on all four sides shrink the child's area by twice the thickness each way:
    // thickness 2 on a 100x50 border leaves the child 96x46.
    setContentsMargins(thickness, thickness, thickness, thickness);
    update();
}

void Border::setBackground(const QColor& color)
{
    _background = color;
    update();
}

void Border::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (_background.isValid())
        painter.fillRect(rect(), _background);
    // The background is already filled at this point, so a zero or negative thickness or an
    // invalid border colour still leaves it visible.
    if (_borderThickness <= 0 || !_borderBrush.isValid())
        return;
    const int t = _borderThickness;
    const int w = width();
    const int h = height();
    // Top and bottom strips span the full width; the side strips start below the top strip and are
    // h - 2t tall, so no pixel is filled twice. For w=100, h=50, t=2: rows 0-1 and 48-49, then
    // columns 0-1 and 98-99 over rows 2-47.
    painter.fillRect(0, 0, w, t, _borderBrush);
    painter.fillRect(0, h - t, w, t, _borderBrush);
    painter.fillRect(0, t, t, h - 2 * t, _borderBrush);
    painter.fillRect(w - t, t, t, h - 2 * t, _borderBrush);
}

} // namespace Tavro::Updater::Views
