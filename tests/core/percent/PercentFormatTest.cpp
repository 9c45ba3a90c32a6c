// The two-decimal percent text: exact half-to-even rounding, and each culture's layout.
#include "PercentFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using Tavro::Updater::Core::PercentFormat;
using Tavro::Updater::Core::percentDigits;

namespace {

std::string utf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

TEST(PercentDigits, RoundsTheExactValueHalfToEven)
{
    struct Case {
        const char* name;
        double fraction;
        const char* digits;
    };
    const Case cases[] = {
        {"zero", 0.0, "0.00"},
        {"half", 0.5, "50.00"},
        {"whole", 1.0, "100.00"},
        {"more than whole", 1.5, "150.00"},
        {"two decimals", 0.1234, "12.34"},
        // Odd multiples of 1/32 are the only exact halves at the second decimal of a percent.
        {"1/32 tie goes down to even", 1.0 / 32, "3.12"},
        {"3/32 tie goes up to even", 3.0 / 32, "9.38"},
        {"5/32 tie goes down to even", 5.0 / 32, "15.62"},
        {"7/32 tie goes up to even", 7.0 / 32, "21.88"},
        // Their shortest decimal forms look like ties; the binary values are not.
        {"0.12345 is a little above its tie", 0.12345, "12.35"},
        {"0.00015 is a little below its tie", 0.00015, "0.01"},
        {"0.33335 is a little below its tie", 0.33335, "33.33"},
        {"0.98765 is a little above its tie", 0.98765, "98.77"},
        {"just below one rounds to one", 0.999995, "100.00"},
        {"a third", 1.0 / 3, "33.33"},
        {"two thirds", 2.0 / 3, "66.67"},
        {"tiny", 2.5e-5, "0.00"},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "0.00"},
        {"large", 12345.6789, "1234567.89"},
        {"sign is dropped", -0.5, "50.00"},
        {"largest ratio of two 64-bit counts", 9223372036854775807.0, "922337203685477580800.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(percentDigits(c.fraction), c.digits);
    }
}

TEST(PercentFormat, DigitsFirstCultures)
{
    struct Case {
        const char* name;
        double fraction;
        const char* text;
    };
    const Case cases[] = {
        {"half", 0.5, "50.00%"},
        {"0.1234", 0.1234, "12.34%"},
        {"complete", 1.0, "100.00%"},
        {"nothing yet", 0.0, "0.00%"},
        {"tie to even", 1.0 / 32, "3.12%"},
        {"above whole", 1.5, "150.00%"},
        {"grouped thousands", 12.345, "1,234.50%"},
        {"negative", -0.25, "-25.00%"},
    };
    for (const char* culture : {"zh-CN", "en-US"}) {
        const PercentFormat format(culture);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(culture) + ": " + c.name);
            EXPECT_EQ(utf8(format.format(c.fraction)), c.text);
        }
    }
}

TEST(PercentFormat, CulturesWithOtherLayouts)
{
    // The separators and the space before the percent sign differ between ICU and the system's
    // locale data, so the checks name the parts each culture must show rather than one string.
    struct Case {
        const char* culture;
        double fraction;
        const char* startsWith;
        const char* endsWith;
    };
    const Case cases[] = {
        {"de-DE", 0.5, "50,00", "%"},
        {"de-DE", 12.345, "1.234,50", "%"},
        {"fr-FR", 0.1234, "12,34", "%"},
        {"tr-TR", 0.5, "%", "50,00"},
        {"hi-IN", 12345.6789, "12,34,567.89", "%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.culture) + " " + std::to_string(c.fraction));
        const std::string text = utf8(PercentFormat(c.culture).format(c.fraction));
        EXPECT_EQ(text.rfind(c.startsWith, 0), 0u) << text;
        ASSERT_GE(text.size(), std::string(c.endsWith).size()) << text;
        EXPECT_EQ(text.substr(text.size() - std::string(c.endsWith).size()), c.endsWith) << text;
    }
    // German puts a space of some kind between the number and the sign; English none.
    EXPECT_NE(utf8(PercentFormat("de-DE").format(0.5)), "50,00%");
}

TEST(PercentFormat, NotFiniteShowsTheCulturesSymbols)
{
    const PercentFormat format("en-US");
    EXPECT_EQ(utf8(format.format(std::numeric_limits<double>::infinity())), "\u221E");
    EXPECT_EQ(utf8(format.format(std::nan(""))), "NaN");
}

TEST(PercentFormat, UsersOwnCultureFormats)
{
    // Whatever the machine's regional format, half shows fifty with two decimals and a sign.
    const std::string text = utf8(PercentFormat().format(0.5));
    EXPECT_NE(text.find("50"), std::string::npos) << text;
    EXPECT_NE(text.find("00"), std::string::npos) << text;
    EXPECT_NE(text.find('%'), std::string::npos) << text;
}

TEST(PercentFormat, UnknownCultureFails)
{
    EXPECT_THROW(PercentFormat("not a culture!"), std::runtime_error);
}
