// The blank test: decodes the native string and checks every code point for white space.
#include "Blank.h"

#include "Utf8.h"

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

// One overload serves each platform's native strings.
// Every white-space code point lies in the BMP and is not a surrogate, so a UTF-16 unit
// can be tested on its own: a surrogate is never white space.
[[maybe_unused]] bool allWhiteSpace(std::wstring_view text)
{
    for (wchar_t unit : text)
        if (!isWhiteSpace(static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(unit))))
            return false;
    return true;
}

[[maybe_unused]] bool allWhiteSpace(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = nextUtf8(text, i);
        if (!step.valid || !isWhiteSpace(step.codePoint))
            return false;
        i += step.length;
    }
    return true;
}

} // namespace

bool isBlank(const std::optional<NativeString>& text)
{
    return !text || allWhiteSpace(NativeStringView(*text));
}

} // namespace Tavro::Updater::Core
