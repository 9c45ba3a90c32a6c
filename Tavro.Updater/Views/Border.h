// A container that draws a solid border of uniform thickness and, optionally, a background
// behind its one child; the child is laid out inside the border.
#pragma once

#include <QColor>
#include <QWidget>

namespace Tavro::Updater::Views {

class Border : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor borderBrush READ borderBrush WRITE setBorderBrush)
    Q_PROPERTY(int borderThickness READ borderThickness WRITE setBorderThickness)
    Q_PROPERTY(QColor background READ background WRITE setBackground)
public:
    explicit Border(QWidget* parent = nullptr);

    QColor borderBrush() const { return _borderBrush; }
    void setBorderBrush(const QColor& color);
    int borderThickness() const { return _borderThickness; }
    // The thickness is also the contents margin, so the child's layout stays inside the border.
    void setBorderThickness(int thickness);
    // An invalid colour means no background: the window's shows through.
    QColor background() const { return _background; }
    void setBackground(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _borderBrush;
    int _borderThickness = 0;
    QColor _background;
};

} // namespace Tavro::Updater::Views
