// UTF-16 <-> UTF-8 on Windows, through the system's own converters.
#include "NativeString.h"

#include <windows.h>

namespace Tavro::Updater::Core {

std::string toUtf8(NativeStringView text)
{
    if (text.empty())
        return {};
    // The first call only measures: with lengths given, n counts just the text's bytes, 3 for
    // L"€", with no terminator.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n, nullptr, nullptr);
    return result;
}

NativeString fromUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    // Measured the same way: "€" takes 3 bytes in and gives n of 1, so the result has no trailing
    // null.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    NativeString result(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n);
    return result;
}

} // namespace Tavro::Updater::Core
