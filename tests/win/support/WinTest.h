// Helpers shared by the Windows test programs: failures with the system's text, paths handed down by the build, and a child process with its output read through a pipe.
#pragma once

#include "SystemError.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace Tavro::Updater::WinTest {

using Core::UniqueHandle;

// Throws with the system's text for the last error when ok is false.
inline void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + Core::systemMessage(GetLastError()));
}

// A path the build hands down as a Unix path; Wine shows the Unix root as drive Z:.
inline std::wstring fromUnixPath(std::string_view unixPath)
{
    std::wstring path = L"Z:";
    for (char c : unixPath)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return path;
}

inline std::wstring selfPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        check(length != 0, "GetModuleFileNameW");
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

struct ChildRun {
    std::string output;
    DWORD exitCode = 0;
};

// Starts program with exactly commandLine (not quoted or changed in any way), with the variable
// name=value added to this process's environment, and returns its standard output and exit code.
inline ChildRun runChild(const std::wstring& program, std::wstring commandLine, const wchar_t* name,
                         const wchar_t* value)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE ends[2];
    check(CreatePipe(&ends[0], &ends[1], &inherit, 0), "CreatePipe");
    UniqueHandle outRead(ends[0]), outWrite(ends[1]);
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);

    // The child inherits the variable; it is taken away again once the child has started.
    check(SetEnvironmentVariableW(name, value), "SetEnvironmentVariableW");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outWrite.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &startup, &started);
    SetEnvironmentVariableW(name, nullptr);
    check(ok, "CreateProcessW");
    UniqueHandle process(started.hProcess), thread(started.hThread);
    outWrite.reset();

    ChildRun run;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(outRead.get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
        run.output.append(buffer, n);
    WaitForSingleObject(process.get(), INFINITE);
    GetExitCodeProcess(process.get(), &run.exitCode);
    return run;
}

} // namespace Tavro::Updater::WinTest
