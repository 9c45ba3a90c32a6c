// Culture-aware percentage text with two decimals, as the download's progress line shows it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace Tavro::Updater::Core {

// Formats a fraction as a percentage with two decimals in one culture: the fraction's exact
// binary value times 100, rounded to two decimals with an exact half going to the even digit,
// laid out with the culture's percent pattern, percent symbol, decimal separator and digit
// grouping (ICU on Linux, the system's locale data on Windows). Digits are always 0-9.
// Not-a-number and the infinities show as the culture's own symbols for them.
class PercentFormat {
public:
    // localeName: a BCP 47 tag such as "zh-CN"; empty for the user's own regional format.
    // Throws std::runtime_error when the culture's data cannot be loaded.
    explicit PercentFormat(std::string_view localeName = {});
    ~PercentFormat();
    PercentFormat(PercentFormat&&) noexcept;
    PercentFormat& operator=(PercentFormat&&) noexcept;

    // UTF-16 text, ready for the UI without a conversion on every progress report.
    std::u16string format(double fraction) const;

private:
    struct Culture;
    std::unique_ptr<Culture> culture_;
};

// The magnitude of fraction times 100, rounded half to even on the exact value and written as
// plain ASCII digits with a '.' and two decimals ("12.34", "0.00", "150.00"). Finite input only.
std::string percentDigits(double fraction);

} // namespace Tavro::Updater::Core
