// Test process services on Windows: CreateProcessW and process handles.
#include "TestProcesses.h"

#include "UniqueHandle.h"

#include <stdexcept>
#include <string>

#include <windows.h>
#include <shellapi.h>

namespace Tavro::Updater::Tests {

namespace {

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
void appendQuoted(std::wstring& commandLine, const std::wstring& arg)
{
    commandLine += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        commandLine.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        commandLine += c;
    }
    commandLine.append(backslashes * 2, L'\\');
    commandLine += L'"';
}

} // namespace

std::vector<NativeString> commandLineArguments(int, char**)
{
    int count = 0;
    // Reparses the process's wide command line instead of argv, so arguments outside the narrow
    // code page arrive intact. The array is copied into the vector before LocalFree releases it.
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<NativeString> result(args, args + count);
    LocalFree(args);
    return result;
}

std::filesystem::path currentExecutable()
{
    // 32768 wide characters is the longest extended-length path. The string is then cut to the
    // length GetModuleFileNameW returns, which is 0 when the call fails.
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

ProcessId currentProcessId() { return GetCurrentProcessId(); }

ProcessId startProcess(const NativeString& exe, const std::vector<NativeString>& args)
{
    // The executable and each argument are quoted, so the child's CommandLineToArgvW splits the
    // line back into exactly these strings.
    std::wstring commandLine;
    appendQuoted(commandLine, exe);
    for (const NativeString& arg : args) {
        commandLine += L' ';
        appendQuoted(commandLine, arg);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command-line buffer, hence data() of a mutable string.
    // Handles are not inherited and no console window is made.
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
    // Both handles go into UniqueHandle objects local to this function. Only the id leaves, and
    // WatchedProcess opens a handle of its own.
    const Core::UniqueHandle thread(info.hThread), process(info.hProcess);
    return info.dwProcessId;
}

// Nothing to reap: an ended Windows process leaves no entry that its parent must collect.
void reapStartedChildren() {}

bool openableForWriting(const std::filesystem::path& file)
{
    // OPEN_EXISTING never creates the file. Full sharing keeps handles that others hold with
    // sharing from making this open fail.
    const Core::UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(handle);
}

struct WatchedProcess::State {
    ProcessId id;
    // Holding an open process handle keeps the process object alive, so its id is not handed to
    // another process while this state exists.
    Core::UniqueHandle process;
};

WatchedProcess::WatchedProcess(ProcessId id)
{
    // SYNCHRONIZE serves the waits in running and end; PROCESS_TERMINATE serves TerminateProcess.
    Core::UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process)
        throw std::runtime_error("no process " + std::to_string(id));
    state_.reset(new State{id, std::move(process)});
}

WatchedProcess::WatchedProcess(WatchedProcess&&) noexcept = default;
WatchedProcess& WatchedProcess::operator=(WatchedProcess&&) noexcept = default;
WatchedProcess::~WatchedProcess() = default;

ProcessId WatchedProcess::id() const noexcept { return state_->id; }

// A zero timeout only polls. An ended process signals its handle, so only WAIT_TIMEOUT means still
// running, and a failed wait also gives false.
bool WatchedProcess::running() const { return WaitForSingleObject(state_->process.get(), 0) == WAIT_TIMEOUT; }

void WatchedProcess::end()
{
    if (running()) {
        TerminateProcess(state_->process.get(), 1);
        // TerminateProcess does not wait for the end, so the process is awaited for up to 5
        // seconds before end returns.
        WaitForSingleObject(state_->process.get(), 5000);
    }
}

} // namespace Tavro::Updater::Tests
