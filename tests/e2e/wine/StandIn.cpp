// A stand-in for the Windows application being updated. Each start appends "<process id> <file
// name> <version>" to started.log beside the executable (version: the first line of version.txt
// there, "-" without one). Unless it is child.exe itself, it then starts child.exe from its folder
// when one is there, so the updater has a descendant to end. Then it sleeps until it is ended.
#include <windows.h>

#include <string>

namespace {

std::wstring ownPath()
{
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path;
}

std::string readVersion(const std::wstring& file)
{
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "-";
    char buffer[64] = {};
    DWORD read = 0;
    ReadFile(h, buffer, sizeof buffer - 1, &read, nullptr);
    CloseHandle(h);
    std::string version(buffer, read);
    version = version.substr(0, version.find_first_of("\r\n"));
    return version.empty() ? "-" : version;
}

bool append(const std::wstring& file, const std::string& line)
{
    const HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
    CloseHandle(h);
    return ok;
}

} // namespace

int wmain()
{
    const std::wstring path = ownPath();
    const std::size_t slash = path.find_last_of(L"\\/");
    if (path.empty() || slash == std::wstring::npos)
        return 1;
    const std::wstring folder = path.substr(0, slash + 1);
    const std::wstring name = path.substr(slash + 1);

    std::string narrowName;
    for (wchar_t c : name)
        narrowName += c < 0x80 ? static_cast<char>(c) : '?';
    const std::string line = std::to_string(GetCurrentProcessId()) + " " + narrowName + " " +
                             readVersion(folder + L"version.txt") + "\n";
    if (!append(folder + L"started.log", line))
        return 1;

    const std::wstring child = folder + L"child.exe";
    if (lstrcmpiW(name.c_str(), L"child.exe") != 0 && GetFileAttributesW(child.c_str()) != INVALID_FILE_ATTRIBUTES) {
        std::wstring commandLine = L"\"" + child + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(child.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                            &startup, &started))
            return 2;
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }

    // Long enough for any test; a forgotten instance still goes away by itself.
    Sleep(120000);
    return 0;
}
