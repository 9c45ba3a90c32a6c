// Process services of Windows: the ntdll process snapshot, psapi module paths, process handles.
#include "Processes.h"
#include "SystemError.h"
#include "UniqueHandle.h"

#include <algorithm>
#include <utility>

#include <windows.h>
#include <psapi.h>
#include <winternl.h>

namespace Tavro::Updater::Core {

namespace {

constexpr NTSTATUS statusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
constexpr SYSTEM_INFORMATION_CLASS systemProcessInformation = static_cast<SYSTEM_INFORMATION_CLASS>(5);
constexpr PROCESSINFOCLASS processBasicInformation = static_cast<PROCESSINFOCLASS>(0);
// A process that is still starting may not have its module list yet: it is asked again up to 52
// more times, 1 ms apart, before it is passed over.
constexpr DWORD moduleListRepeats = 52;
constexpr ProcessId idleProcessId = 0;
constexpr ProcessId systemProcessId = 4;
constexpr std::wstring_view extendedLengthPrefix = L"\\\\?\\";

// What NtQueryInformationProcess gives for class 0; mingw's header hides the parent id's name.
struct BasicInformation {
    NTSTATUS exitStatus;
    PVOID pebBaseAddress;
    ULONG_PTR affinityMask;
    LONG basePriority;
    ULONG_PTR uniqueProcessId;
    ULONG_PTR inheritedFromUniqueProcessId;
};

[[noreturn]] void throwStatus(NTSTATUS status) { throwSystemError(RtlNtStatusToDosError(status)); }

// Opens a process that is not inherited by children. Empty when no such process runs;
// throws SystemError when it may not be opened.
UniqueHandle openProcess(ProcessId id, DWORD rights)
{
    UniqueHandle process(OpenProcess(rights, FALSE, id));
    if (!process && GetLastError() != ERROR_INVALID_PARAMETER)
        throwLastError();
    return process;
}

ProcessStartTime creationTime(HANDLE process)
{
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(process, &creation, &exit, &kernel, &user))
        throwLastError();
    return (static_cast<ProcessStartTime>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
}

} // namespace

std::vector<ProcessId> takeProcessSnapshot()
{
    // 64-bit words keep the records aligned.
    std::vector<std::uint64_t> buffer;
    ULONG size = 256 * 1024;
    for (;;) {
        buffer.resize(size / sizeof(std::uint64_t));
        ULONG needed = 0;
        const NTSTATUS status = NtQuerySystemInformation(systemProcessInformation, buffer.data(), size, &needed);
        if (status == statusInfoLengthMismatch) {
            // Room for processes started since the system measured.
            size = std::max<ULONG>(size * 2, needed + 64 * 1024);
            continue;
        }
        if (!NT_SUCCESS(status))
            throwStatus(status);
        break;
    }
    std::vector<ProcessId> ids;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (std::size_t offset = 0;;) {
        const auto* record = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(bytes + offset);
        ids.push_back(static_cast<ProcessId>(reinterpret_cast<ULONG_PTR>(record->UniqueProcessId)));
        if (record->NextEntryOffset == 0)
            return ids;
        offset += record->NextEntryOffset;
    }
}

NativeString mainModulePath(ProcessId id)
{
    if (id == idleProcessId || id == systemProcessId)
        throwSystemError(ERROR_ACCESS_DENIED);
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
    if (!process)
        throwLastError();
    // Only the first module, the executable, is needed; the call fills as many as fit.
    HMODULE first = nullptr;
    DWORD needed = 0;
    // A process that is still starting has no module list yet.
    for (DWORD repeat = 0; !K32EnumProcessModulesEx(process.get(), &first, sizeof first, &needed, LIST_MODULES_ALL); ++repeat) {
        const DWORD error = GetLastError();
        if (repeat == moduleListRepeats)
            throwSystemError(error);
        Sleep(1);
    }
    if (needed < sizeof first || !first)
        throwSystemError(ERROR_PARTIAL_COPY);
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = K32GetModuleFileNameExW(process.get(), first, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            throwLastError();
        // A path that fills the buffer may have been cut.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    if (path.starts_with(extendedLengthPrefix))
        path.erase(0, extendedLengthPrefix.size());
    return path;
}

std::optional<ProcessId> parentProcessId(ProcessId id)
{
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
    if (!process)
        return std::nullopt;
    BasicInformation information{};
    ULONG returned = 0;
    if (!NT_SUCCESS(NtQueryInformationProcess(process.get(), processBasicInformation, &information, sizeof information, &returned)))
        return std::nullopt;
    return static_cast<ProcessId>(information.inheritedFromUniqueProcessId);
}

bool startsAfterParent(ProcessStartTime childStart, ProcessStartTime parentStart) { return childStart > parentStart; }

ProcessIdentity currentProcessIdentity() { return {GetCurrentProcessId(), creationTime(GetCurrentProcess())}; }

struct ProcessHandle::State {
    ProcessId id;
    UniqueHandle process;
    UniqueHandle exitWait;
};

struct ExitWatch::State {
    UniqueHandle process;
};

ProcessHandle::ProcessHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProcessHandle::ProcessHandle(ProcessHandle&&) noexcept = default;
ProcessHandle& ProcessHandle::operator=(ProcessHandle&&) noexcept = default;
ProcessHandle::~ProcessHandle() = default;

std::optional<ProcessHandle> ProcessHandle::open(ProcessId id)
{
    UniqueHandle process = openProcess(id, PROCESS_QUERY_LIMITED_INFORMATION);
    if (!process)
        return std::nullopt;
    return ProcessHandle(std::make_unique<State>(State{id, std::move(process), {}}));
}

ProcessId ProcessHandle::id() const noexcept { return state_->id; }

ProcessStartTime ProcessHandle::startTime() const { return creationTime(state_->process.get()); }

bool ProcessHandle::beginTermination()
{
    const UniqueHandle process = openProcess(state_->id, PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION);
    if (!process)
        return false;
    if (!TerminateProcess(process.get(), 0xFFFFFFFF)) {
        const DWORD error = GetLastError();
        // Terminating a process that has already exited is refused with access denied.
        DWORD exitCode = 0;
        if (error == ERROR_ACCESS_DENIED && GetExitCodeProcess(process.get(), &exitCode) && exitCode != STILL_ACTIVE)
            return false;
        throwSystemError(error);
    }
    // Opened while the query handle keeps the id from passing to another process. Without it the
    // exit is not waited for.
    state_->exitWait = UniqueHandle(OpenProcess(SYNCHRONIZE, FALSE, state_->id));
    return true;
}

std::optional<ExitWatch> ProcessHandle::completeTermination()
{
    if (!state_->exitWait)
        return std::nullopt;
    return ExitWatch(std::make_unique<ExitWatch::State>(ExitWatch::State{std::move(state_->exitWait)}));
}

ExitWatch::ExitWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
ExitWatch::ExitWatch(ExitWatch&&) noexcept = default;
ExitWatch& ExitWatch::operator=(ExitWatch&&) noexcept = default;
ExitWatch::~ExitWatch() = default;

void waitForExits(std::vector<ExitWatch>& watches, std::chrono::milliseconds limit) noexcept
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    for (const ExitWatch& watch : watches) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return;
        WaitForSingleObject(watch.state_->process.get(), static_cast<DWORD>(left.count()));
    }
}

} // namespace Tavro::Updater::Core
