// Console lines on Windows: the standard output handle, in the console's output code page or,
// without a console, the ANSI code page.
#include "ConsoleLines.h"

#include "NativeString.h"
#include "SystemError.h"

#include <windows.h>

#include <mutex>
#include <string>

namespace Tavro::Updater::Core {

namespace {

std::mutex lineMutex;

std::string encodeForOutput(const std::wstring& text)
{
    // GetConsoleOutputCP returns 0 when the process has no console.
    UINT codePage = GetConsoleOutputCP();
    if (codePage == 0)
        codePage = CP_ACP;
    if (codePage == CP_UTF8)
        return toUtf8(text); // without a byte-order mark
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        throwLastError();
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

// A pipe whose reader has gone, or that was never connected.
bool isClosedPipe(DWORD error)
{
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

} // namespace

void writeConsoleLine(std::string_view utf8Text)
{
    std::wstring text = fromUtf8(utf8Text);
    text += L"\r\n";

    const std::lock_guard lock(lineMutex);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return;
    // A handle that refuses a zero-length write is no usable output (a windowed process often
    // inherits such a one).
    DWORD written = 0;
    char nothing = 0;
    if (!WriteFile(out, &nothing, 0, &written, nullptr))
        return;

    const std::string bytes = encodeForOutput(text);
    std::string_view rest(bytes);
    while (!rest.empty()) {
        if (!WriteFile(out, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr)) {
            const DWORD error = GetLastError();
            if (isClosedPipe(error) || error == ERROR_INVALID_HANDLE)
                return;
            throwSystemError(error);
        }
        rest.remove_prefix(written);
    }
    // Nothing to flush: WriteFile hands the bytes to the system at once.
}

void openClosedStandardStreams() noexcept {}

} // namespace Tavro::Updater::Core
