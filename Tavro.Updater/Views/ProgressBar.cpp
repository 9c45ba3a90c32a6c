// Clamping progress bar.
#include "Views/ProgressBar.h"

#include <algorithm>
#include <cmath>

namespace Tavro::Updater::Views {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {}

void ProgressBar::setValue(double value)
{
    // Not-a-number and infinities return before the clamp and the int cast, which have no usable
    // result for them.
    if (!std::isfinite(value))
        return;
    const double clamped = std::clamp(value, double(minimum()), double(maximum()));
    // The cast truncates toward zero: 99.9 on a 0..100 bar shows 99, and 150 is clamped to 100
    // first.
    QProgressBar::setValue(static_cast<int>(clamped));
}

} // namespace Tavro::Updater::Views
