// GetLastError and its FormatMessageW text.
#include "SystemError.h"

#include "NativeString.h"

#include <windows.h>

namespace Tavro::Updater::Core {

std::string systemMessage(unsigned long code)
{
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text itself and stores its
    // address through the argument, hence the cast of &text; the text is released with LocalFree.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A code with no system text gives, say, "Unknown error (0x1234)".
    if (n == 0 || !text)
        return "Unknown error (0x" + [&] { char b[16]; snprintf(b, sizeof b, "%lX", code); return std::string(b); }() + ")";
    std::wstring_view message(text, n);
    // System texts end in a line break, so "Access is denied.\r\n" ends at the period.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.remove_suffix(1);
    std::string result = toUtf8(message);
    LocalFree(text);
    return result;
}

void throwSystemError(unsigned long code) { throw SystemError(code, systemMessage(code)); }
void throwLastError() { throwSystemError(GetLastError()); }

} // namespace Tavro::Updater::Core
