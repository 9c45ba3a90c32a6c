// Reading UTF-8 one code point at a time, strictly: overlong forms, surrogates and code points
// above U+10FFFF are not UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Tavro::Updater::Core {

struct Utf8Step {
    char32_t codePoint; // U+FFFD when the sequence is not valid
    std::size_t length; // bytes read; for an invalid sequence, its lead and the valid part after it
    bool valid;
};

// The code point that starts at text[at], which must be inside text. An invalid sequence takes
// the bytes that one replacement character stands for.
inline Utf8Step nextUtf8(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80)
        return {lead, 1, true};
    // Continuation bytes still to come, and the range the first of them must fall in.
    std::size_t need = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        need = 1, c = lead & 0x1F;
    else if (lead == 0xE0)
        need = 2, low = 0xA0, c = lead & 0x0F;
    else if (lead == 0xED)
        need = 2, high = 0x9F, c = lead & 0x0F;
    else if (lead >= 0xE1 && lead <= 0xEF)
        need = 2, c = lead & 0x0F;
    else if (lead == 0xF0)
        need = 3, low = 0x90, c = lead & 0x07;
    else if (lead >= 0xF1 && lead <= 0xF3)
        need = 3, c = lead & 0x07;
    else if (lead == 0xF4)
        need = 3, high = 0x8F, c = lead & 0x07;
    std::size_t end = at + 1;
    std::size_t got = 0;
    while (got < need && end < text.size()) {
        const std::uint8_t next = byte(end);
        if (got == 0 ? next < low || next > high : next < 0x80 || next > 0xBF)
            break;
        c = c << 6 | (next & 0x3F);
        ++end;
        ++got;
    }
    if (need > 0 && got == need)
        return {c, end - at, true};
    return {U'\uFFFD', end - at, false};
}

} // namespace Tavro::Updater::Core
