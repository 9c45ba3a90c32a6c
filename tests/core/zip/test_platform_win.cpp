// Test helper, Windows side: time stamps through GetFileTime, exclusive handles, child
// processes through CreateProcessW without a console.
#include "TestSupport.h"

#include "SystemError.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <stdexcept>
#include <thread>

namespace Tavro::Updater::Core::Test {

namespace {

// GetLastError is read inside check, so check must directly follow the failing call.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + systemMessage(GetLastError()));
}

// The loop stops once ReadFile fails, which happens after every write handle has been closed, or
// once it returns zero bytes.
std::string readAll(HANDLE h)
{
    std::string text;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    return text;
}

std::wstring quoted(const std::wstring& argument)
{
    // The arguments are paths and words without quotes or trailing backslashes.
    return L"\"" + argument + L"\"";
}

} // namespace

bool windowsPaths() { return true; }
bool namesIgnoreCase() { return true; }

LocalTime lastWriteLocalTime(const fs::path& path)
{
    UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
    check(static_cast<bool>(file), "CreateFileW");
    FILETIME written;
    check(GetFileTime(file.get(), nullptr, nullptr, &written), "GetFileTime");
    SYSTEMTIME utc, local;
    // A null time zone argument converts the UTC file time with the time zone currently in effect.
    check(FileTimeToSystemTime(&written, &utc), "FileTimeToSystemTime");
    check(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local), "SystemTimeToTzSpecificLocalTime");
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

void makeReadOnly(const fs::path& path)
{
    check(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY), "SetFileAttributesW");
}

std::optional<unsigned> unixMode(const fs::path&) { return std::nullopt; }

std::optional<unsigned> setUmask(unsigned) { return std::nullopt; }

std::shared_ptr<void> holdExclusively(const fs::path& path)
{
    // A share mode of 0 makes other opens of the file fail for as long as any copy of the returned
    // pointer lives. The handle closes with the last copy.
    auto file = std::make_shared<UniqueHandle>(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    check(static_cast<bool>(*file), "CreateFileW");
    return file;
}

// Windows has no device like /dev/full, so Full is reported as unsupported, and runConsoleChild
// would pass a null handle for it.
bool supportsChildOutput(ChildOutput output) { return output != ChildOutput::Full; }

bool supportsConsoleCodePages()
{
    // A console of this process's own, shared with the children it starts. Wine without a
    // display hands out consoles whose code page cannot be set, or none at all.
    static const bool works = [] {
        // FreeConsole first lets AllocConsole succeed even if the process already had a console.
        // The static result means only the first call tries this.
        FreeConsole();
        return AllocConsole() && SetConsoleOutputCP(437);
    }();
    return works;
}

std::string encodedForOutput(const std::string& utf8, unsigned consoleCodePage)
{
    // A code page of 0 stands for a detached child with no console, whose output uses the ANSI
    // code page.
    const UINT codePage = consoleCodePage ? consoleCodePage : CP_ACP;
    const std::wstring text = fromUtf8(utf8);
    // The first call only measures the output, and the second call fills a buffer of exactly that
    // size. Empty text gives 0 and an empty string.
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

ChildResult runConsoleChild(const std::vector<std::string>& arguments, ChildOutput output, unsigned consoleCodePage)
{
    // When a code page is given, the child shares this process's console and writes with the
    // output code page set here.
    if (consoleCodePage) {
        check(supportsConsoleCodePages(), "no console");
        check(SetConsoleOutputCP(consoleCodePage), "SetConsoleOutputCP");
    }
    // The pipes are created inheritable, and each read end is then made non-inheritable. The child
    // holds only write ends, so the parent sees end of file when the child exits.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE ends[2];
    check(CreatePipe(&ends[0], &ends[1], &inherit, 0), "CreatePipe");
    UniqueHandle errorRead(ends[0]), errorWrite(ends[1]);
    SetHandleInformation(errorRead.get(), HANDLE_FLAG_INHERIT, 0);

    UniqueHandle outRead, outWrite;
    HANDLE childOut = nullptr;
    switch (output) {
    case ChildOutput::Pipe:
    case ChildOutput::BrokenPipe:
    case ChildOutput::BrokenSocket:
        // BrokenSocket is served by an anonymous pipe here as well.
        check(CreatePipe(&ends[0], &ends[1], &inherit, 0), "CreatePipe");
        outRead.reset(ends[0]);
        outWrite.reset(ends[1]);
        SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
        childOut = outWrite.get();
        if (output != ChildOutput::Pipe)
            outRead.reset(); // nobody will ever read
        break;
    case ChildOutput::InvalidHandle:
        childOut = INVALID_HANDLE_VALUE;
        break;
    case ChildOutput::Closed:
    case ChildOutput::Full:
        childOut = nullptr;
        break;
    }

    std::wstring commandLine = quoted(fromUtf8(TAVRO_ZIP_CONSOLE_CHILD));
    for (const std::string& a : arguments)
        commandLine += L" " + quoted(fromUtf8(a));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = childOut;
    startup.hStdError = errorWrite.get();
    PROCESS_INFORMATION process{};
    // DETACHED_PROCESS: no console, as for the windowed updater; otherwise it shares this one.
    check(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, consoleCodePage ? 0 : DETACHED_PROCESS,
                         nullptr, nullptr, &startup, &process),
          "CreateProcessW");
    UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
    // The parent's copies of the write ends close now, so only the child keeps the pipes open.
    outWrite.reset();
    errorWrite.reset();

    ChildResult result;
    // Standard error is read on its own thread while standard output is read here, so a child
    // blocked on one full pipe is not waiting on a parent that is reading the other.
    std::thread errorReader([&] { result.errors = readAll(errorRead.get()); });
    if (output == ChildOutput::Pipe)
        result.output = readAll(outRead.get());
    errorReader.join();
    WaitForSingleObject(processHandle.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(processHandle.get(), &code);
    // On Windows a child always ends with an exit code, so exited is always true and a crash shows
    // up only in the code.
    result.exited = true;
    result.exitCode = static_cast<int>(code);
    return result;
}

} // namespace Tavro::Updater::Core::Test
