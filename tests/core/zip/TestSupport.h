// Test helper: temporary folders, file contents, and what differs between Windows and Linux in
// the zip tests (time stamps, holding a file open, child processes).
#pragma once

#include "File.h"
#include "NativeString.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tavro::Updater::Core::Test {

namespace fs = std::filesystem;

// A path from UTF-8 text, whatever the system's own string form.
inline fs::path pathOf(const std::string& utf8) { return fs::path(fromUtf8(utf8)); }
inline std::string utf8Of(const fs::path& path) { return toUtf8(path.native()); }

// A new, empty folder in the temporary folder, removed with its content at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// text, times times over: data that Deflate squeezes well.
std::string repeat(const std::string& text, int times);

void writeBytes(const fs::path& path, const std::string& bytes);
std::string readBytes(const fs::path& path);
// Everything below root as sorted UTF-8 paths with slashes; folders end in a slash.
std::vector<std::string> listTree(const fs::path& root);
// Whether this process may replace a file that is marked read-only.
bool writesReadOnlyFiles();

// --- what each system does its own way (test_platform_win.cpp, test_platform_posix.cpp) ---

// Whether paths follow Windows' rules (backslashes, drive letters) rather than Linux's.
bool windowsPaths();
// Whether this system compares file names without regard to letter case.
bool namesIgnoreCase();
// The file's last-write time in local time.
LocalTime lastWriteLocalTime(const fs::path& path);
void makeReadOnly(const fs::path& path);
// The permission bits of a file, with setuid, setgid and sticky; nothing where files have no
// Unix modes (Windows).
std::optional<unsigned> unixMode(const fs::path& path);
// Sets the file-creation mask of the process and returns the one before; nothing on Windows.
std::optional<unsigned> setUmask(unsigned mask);

// Keeps a file open so that nobody else may open it (Windows' share mode 0). Empty on systems
// without such a lock.
std::shared_ptr<void> holdExclusively(const fs::path& path);

// How a child process's standard output is set up.
enum class ChildOutput {
    Pipe,           // a pipe that the test reads to the end
    Closed,         // no standard output at all (Linux: descriptor 1 closed; Windows: no handle)
    InvalidHandle,  // Windows: INVALID_HANDLE_VALUE; Linux: descriptor 1 open for reading only
    BrokenPipe,     // a pipe whose reading end is closed before the child starts
    BrokenSocket,   // Linux: a socket whose peer is closed; Windows: as BrokenPipe
    Full,           // a device that refuses every byte (Linux /dev/full); Windows: unsupported
};

struct ChildResult {
    bool exited = false; // false when a signal ended it
    int exitCode = -1;
    std::string output;  // standard output, for ChildOutput::Pipe
    std::string errors;  // standard error
};

// Runs the console child (zip_console_child) with arguments. On Windows it has no console, or,
// with a console code page, shares this process's console set to that output code page.
ChildResult runConsoleChild(const std::vector<std::string>& arguments, ChildOutput output,
                            unsigned consoleCodePage = 0);
// Whether the system can give a child this kind of output.
bool supportsChildOutput(ChildOutput output);
// Whether children can be given a console with an output code page (Windows).
bool supportsConsoleCodePages();
// The bytes the child writes for a UTF-8 line: in the given code page, or without a console in
// the ANSI code page (Windows); UTF-8 on Linux.
std::string encodedForOutput(const std::string& utf8, unsigned consoleCodePage = 0);

} // namespace Tavro::Updater::Core::Test
