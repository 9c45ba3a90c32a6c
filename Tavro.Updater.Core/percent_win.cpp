// Percent layout by the system's locale data: GetNumberFormatEx for the number, the locale's
// percent patterns and symbol around it, as the user's regional format sets them.
#include "PercentFormat.h"
#include "SystemError.h"

#include <windows.h>

#include <cmath>
#include <stdexcept>

namespace Tavro::Updater::Core {

namespace {

// Widens byte by byte, so it holds only for ASCII text such as a culture name or the digit string
// passed to GetNumberFormatEx.
std::wstring wide(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// On Windows wchar_t is a 16-bit UTF-16 unit, so each unit passes into char16_t unchanged.
std::u16string u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// The first call, with no buffer, returns the length including the terminating NUL; the second
// fills that many units, and the resize drops the NUL, e.g. size 2 for "." leaves ".".
std::wstring localeText(const wchar_t* locale, LCTYPE type)
{
    const int size = GetLocaleInfoEx(locale, type, nullptr, 0);
    if (size <= 0)
        throwLastError();
    std::wstring text(size_t(size), L'\0');
    if (GetLocaleInfoEx(locale, type, text.data(), size) <= 0)
        throwLastError();
    text.resize(size_t(size) - 1);
    return text;
}

DWORD localeNumber(const wchar_t* locale, LCTYPE type)
{
    DWORD value = 0;
    // With LOCALE_RETURN_NUMBER the value is written as a DWORD into the buffer, whose size is
    // still counted in wchar_t units, hence two.
    if (GetLocaleInfoEx(locale, type | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&value),
                        sizeof value / sizeof(wchar_t)) <= 0)
        throwLastError();
    return value;
}

// LOCALE_SGROUPING ("3;0", "3;2;0", "3") in the form NUMBERFMT wants (3, 32, 30).
UINT groupingOf(const std::wstring& sizes)
{
    // Each digit shifts the result one decimal place; a trailing 0 means the last size repeats and
    // the result is returned as is, while without one a final 0 is appended so NUMBERFMT stops
    // repeating: "3;2;0" gives 3, 32 and then returns 32.
    UINT grouping = 0;
    bool repeatLast = false;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] == L';')
            continue;
        const UINT size = UINT(sizes[i] - L'0');
        if (size == 0 && i + 1 == sizes.size()) {
            repeatLast = true;
            break;
        }
        grouping = grouping * 10 + size;
        repeatLast = false;
    }
    return repeatLast ? grouping : grouping * 10;
}

// The layouts that LOCALE_IPOSITIVEPERCENT and LOCALE_INEGATIVEPERCENT number: n is the number,
// % the percent symbol, - the negative sign.
constexpr const wchar_t* positivePatterns[] = {L"n %", L"n%", L"%n", L"% n"};
constexpr const wchar_t* negativePatterns[] = {L"-n %", L"-n%", L"-%n", L"%-n", L"%n-", L"n-%",
                                               L"n%-", L"-% n", L"n %-", L"% n-", L"% -n", L"n- %"};

} // namespace

struct PercentFormat::Culture {
    std::wstring locale; // empty for the user's default
    std::wstring decimal;
    std::wstring thousand;
    UINT grouping = 3;
    std::wstring percent;
    std::wstring negativeSign;
    std::wstring positivePattern;
    std::wstring negativePattern;
    std::u16string infinity;
    std::u16string negativeInfinity;
    std::u16string nan;

    // LOCALE_NAME_USER_DEFAULT selects the user's current regional settings.
    const wchar_t* name() const { return locale.empty() ? LOCALE_NAME_USER_DEFAULT : locale.c_str(); }
};

PercentFormat::PercentFormat(std::string_view localeName) : culture_(std::make_unique<Culture>())
{
    Culture& c = *culture_;
    c.locale = wide(localeName);
    // An empty name skips the check and means the user's default culture.
    if (!c.locale.empty() && !IsValidLocaleName(c.locale.c_str()))
        throw std::runtime_error("Unknown culture \"" + std::string(localeName) + "\" for the percent format.");
    const wchar_t* name = c.name();
    c.decimal = localeText(name, LOCALE_SDECIMAL);
    c.thousand = localeText(name, LOCALE_STHOUSAND);
    c.grouping = groupingOf(localeText(name, LOCALE_SGROUPING));
    c.percent = localeText(name, LOCALE_SPERCENT);
    c.negativeSign = localeText(name, LOCALE_SNEGATIVESIGN);
    const DWORD positive = localeNumber(name, LOCALE_IPOSITIVEPERCENT);
    const DWORD negative = localeNumber(name, LOCALE_INEGATIVEPERCENT);
    // A pattern index outside the table falls back to the first layout rather than reading past
    // the array.
    c.positivePattern = positivePatterns[positive < std::size(positivePatterns) ? positive : 0];
    c.negativePattern = negativePatterns[negative < std::size(negativePatterns) ? negative : 0];
    c.infinity = u16(localeText(name, LOCALE_SPOSINFINITY));
    c.negativeInfinity = u16(localeText(name, LOCALE_SNEGINFINITY));
    c.nan = u16(localeText(name, LOCALE_SNAN));
}

PercentFormat::~PercentFormat() = default;
PercentFormat::PercentFormat(PercentFormat&&) noexcept = default;
PercentFormat& PercentFormat::operator=(PercentFormat&&) noexcept = default;

std::u16string PercentFormat::format(double fraction) const
{
    const Culture& c = *culture_;
    if (std::isnan(fraction))
        return c.nan;
    if (std::isinf(fraction))
        return fraction < 0 ? c.negativeInfinity : c.infinity;

    const std::string digits = percentDigits(fraction);
    const std::wstring value = wide(digits);
    NUMBERFMTW layout{};
    // Two fraction digits, and a leading zero so a half percent reads "0.50", not ".50".
    layout.NumDigits = 2;
    layout.LeadingZero = 1;
    layout.Grouping = c.grouping;
    layout.lpDecimalSep = const_cast<LPWSTR>(c.decimal.c_str());
    layout.lpThousandSep = const_cast<LPWSTR>(c.thousand.c_str());
    layout.NegativeOrder = 1;
    // A number whose formatted text exceeds 128 units makes GetNumberFormatEx fail, which throws
    // below.
    wchar_t number[128];
    if (GetNumberFormatEx(c.name(), 0, value.c_str(), &layout, number, int(std::size(number))) <= 0)
        throwLastError();

    // A negative value that rounds to "0.00" takes the positive layout, so -0.00001 is shown as
    // zero without a sign; signbit also catches -0.0.
    const bool negative = std::signbit(fraction) && digits != "0.00";
    std::wstring text;
    // The pattern's n, % and - are replaced by the number, the culture's percent symbol and its
    // negative sign; spaces and any other characters are copied as they are.
    for (const wchar_t* p = (negative ? c.negativePattern : c.positivePattern).c_str(); *p; ++p) {
        switch (*p) {
        case L'n': text += number; break;
        case L'%': text += c.percent; break;
        case L'-': text += c.negativeSign; break;
        default: text += *p;
        }
    }
    return u16(text);
}

} // namespace Tavro::Updater::Core
