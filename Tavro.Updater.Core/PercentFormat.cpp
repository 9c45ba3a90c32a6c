// The exact rounding shared by both platforms' percent layouts.
#include "PercentFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace Tavro::Updater::Core {

std::string percentDigits(double fraction)
{
    // Rounding the exact value to four decimals and moving the point two places is the same as
    // rounding the exact value times 100 to two, without the error of a binary multiplication.
    // to_chars with a precision is exact and breaks ties to even.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(fraction),
                                            std::chars_format::fixed, 4);
    if (error != std::errc{})
        throw std::runtime_error("The percentage cannot be written out.");
    std::string_view text(buffer, end - buffer);
    const size_t point = text.find('.');
    std::string digits(text.substr(0, point));
    digits += text.substr(point + 1, 2);
    const size_t firstNonZero = digits.find_first_not_of('0');
    digits.erase(0, std::min(firstNonZero, digits.size() - 1));
    digits += '.';
    digits += text.substr(point + 3, 2);
    return digits;
}

} // namespace Tavro::Updater::Core
