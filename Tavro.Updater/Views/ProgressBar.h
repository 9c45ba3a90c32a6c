// The progress bar of the update view: range 0 to 100, written as a double and held in range.
#pragma once

#include <QProgressBar>

namespace Tavro::Updater::Views {

class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // Above the maximum becomes the maximum, below the minimum the minimum; not-a-number and
    // infinities are refused and the bar keeps its value.
    void setValue(double value);
    using QProgressBar::setValue;
};

} // namespace Tavro::Updater::Views
