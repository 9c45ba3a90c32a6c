// Percent layout by ICU's number formatter, in the culture of the user's regional format.
#include "PercentFormat.h"

#include <unicode/decimfmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Tavro::Updater::Core {

namespace {

// The regional format as the environment names it for numbers, POSIX precedence; empty when
// none is set or it is the "C" locale, so that ICU's own default serves.
std::string userNumericLocale()
{
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            const std::string_view name(value, std::strcspn(value, ".@"));
            if (name == "C" || name == "POSIX")
                return {};
            return std::string(name);
        }
    }
    return {};
}

icu::Locale cultureLocale(std::string_view name)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale;
    if (!name.empty()) {
        locale = icu::Locale::forLanguageTag(icu::StringPiece(name.data(), int32_t(name.size())), status);
    } else if (const std::string user = userNumericLocale(); !user.empty()) {
        locale = icu::Locale::createCanonical(user.c_str());
    } else {
        locale = icu::Locale::getDefault();
    }
    if (U_FAILURE(status) || locale.isBogus())
        throw std::runtime_error("Unknown culture \"" + std::string(name) + "\" for the percent format.");
    // Western digits whatever the culture's own numbering system, as in the rest of the UI.
    locale.setKeywordValue("numbers", "latn", status);
    return locale;
}

std::u16string toU16(const icu::UnicodeString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()), size_t(text.length()));
}

} // namespace

struct PercentFormat::Culture {
    icu::number::LocalizedNumberFormatter formatter;
    std::u16string infinity;
    std::u16string nan;
    std::u16string minus;
};

PercentFormat::PercentFormat(std::string_view localeName)
{
    const icu::Locale locale = cultureLocale(localeName);
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(locale, status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("The culture's number symbols cannot be loaded: ") + u_errorName(status));
    culture_.reset(new Culture{
        icu::number::NumberFormatter::withLocale(locale)
            .unit(icu::MeasureUnit::getPercent())
            .precision(icu::number::Precision::fixedFraction(2))
            .roundingMode(UNUM_ROUND_HALFEVEN)
            // Grouped by the pattern's sizes also where the culture would skip short numbers.
            .grouping(UNUM_GROUPING_ON_ALIGNED),
        toU16(symbols.getConstSymbol(icu::DecimalFormatSymbols::kInfinitySymbol)),
        toU16(symbols.getConstSymbol(icu::DecimalFormatSymbols::kNaNSymbol)),
        toU16(symbols.getConstSymbol(icu::DecimalFormatSymbols::kMinusSignSymbol)),
    });
}

PercentFormat::~PercentFormat() = default;
PercentFormat::PercentFormat(PercentFormat&&) noexcept = default;
PercentFormat& PercentFormat::operator=(PercentFormat&&) noexcept = default;

std::u16string PercentFormat::format(double fraction) const
{
    if (std::isnan(fraction))
        return culture_->nan;
    if (std::isinf(fraction))
        return fraction < 0 ? culture_->minus + culture_->infinity : culture_->infinity;
    std::string digits = percentDigits(fraction);
    if (std::signbit(fraction) && digits != "0.00")
        digits.insert(0, 1, '-');
    UErrorCode status = U_ZERO_ERROR;
    const icu::number::FormattedNumber formatted =
        culture_->formatter.formatDecimal(icu::StringPiece(digits.data(), int32_t(digits.size())), status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("The percentage cannot be formatted: ") + u_errorName(status));
    return toU16(text);
}

} // namespace Tavro::Updater::Core
