// The blank test: decodes the native string and checks every code point for white space.
#include "Blank.h"

namespace Tavro::Updater::Core {

bool isWhiteSpace(char32_t c)
{
    switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// Every white-space code point lies in the BMP and is not a surrogate, so a UTF-16 unit
// can be tested on its own: a surrogate is never white space.
bool allWhiteSpace(std::wstring_view text)
{
    for (wchar_t unit : text)
        if (!isWhiteSpace(static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(unit))))
            return false;
    return true;
}

bool allWhiteSpace(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        char32_t c;
        int extra;
        if (*p < 0x80) { c = *p; extra = 0; }
        else if ((*p & 0xE0) == 0xC0) { c = *p & 0x1F; extra = 1; }
        else if ((*p & 0xF0) == 0xE0) { c = *p & 0x0F; extra = 2; }
        else return false; // white space needs at most three bytes
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        if ((extra == 1 && c < 0x80) || (extra == 2 && c < 0x800)) // overlong forms are not text
            return false;
        if (!isWhiteSpace(c))
            return false;
        p += extra + 1;
    }
    return true;
}

} // namespace

bool isBlank(const std::optional<NativeString>& text)
{
    return !text || allWhiteSpace(NativeStringView(*text));
}

} // namespace Tavro::Updater::Core
