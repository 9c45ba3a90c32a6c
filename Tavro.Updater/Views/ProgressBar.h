// The progress bar of the update view: range 0 to 100, written as a number and held in range.
#pragma once

#include <QProgressBar>

#include <concepts>

namespace Tavro::Updater::Views {

class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // Above the maximum becomes the maximum, below the minimum the minimum; not-a-number and
    // infinities are refused and the bar keeps its value. A fraction is cut, not rounded, so
    // the bar is full only when the work is.
    void setValue(double value);
    // Whole numbers of any width are held in range too (QProgressBar itself would ignore a value
    // outside it).
    template <std::integral T>
    void setValue(T value) { setValue(double(value)); }
};

} // namespace Tavro::Updater::Views
