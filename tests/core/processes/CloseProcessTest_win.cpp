// closeProcess on Windows: the main module path is compared exactly, less the \\?\ prefix.
#include "CloseProcess.h"
#include "ProcessTrees.h"
#include "Processes.h"
#include "SystemError.h"

#include <algorithm>
#include <cwctype>

#include <windows.h>

namespace Tavro::Updater::Tests {
namespace {

using CloseProcessOnWindows = ProcessTrees;

// Returns a copy of text with change applied to each character. The result of change is a wint_t
// and is narrowed back to wchar_t. The test uses it with std::towupper and std::towlower to build
// the upper-case and lower-case spellings.
std::wstring transformed(std::wstring text, wint_t (*change)(wint_t))
{
    std::transform(text.begin(), text.end(), text.begin(), [change](wchar_t c) { return static_cast<wchar_t>(change(c)); });
    return text;
}

// Each spelling names the same file but differs from the main module path as written, so each call
// must leave both trees running. Only the plain path ends both trees, the prefixed one included.
TEST_F(CloseProcessOnWindows, MatchesOnlyTheExactPathLessTheExtendedLengthPrefix)
{
    const std::wstring app = app_.native();
    const std::wstring folder = folder_.native();
    fs::create_directories(folder_ / "sub");
    // Started through the extended-length prefix: the prefix is no part of its main module path.
    ProcessTree& prefixed = startTree(L"\\\\?\\" + app, {"sleep"}, 1);
    ProcessTree& instance = startTree(app_, {"spawn", "1", utf8(child_), "sleep"}, 2);

    std::vector<std::pair<const char*, std::wstring>> spellings = {
        {"extended-length prefix", L"\\\\?\\" + app},
        {"object manager prefix", L"\\??\\" + app},
        {"upper case", transformed(app, std::towupper)},
        {"lower case", transformed(app, std::towlower)},
        {"forward slashes", [&] { std::wstring s = app; std::replace(s.begin(), s.end(), L'\\', L'/'); return s; }()},
        {"dot-dot segment", folder + L"\\sub\\..\\app.exe"},
        {"doubled separator", folder + L"\\\\app.exe"},
        {"without the extension", folder + L"\\app"},
        {"trailing space", app + L" "},
    };
    // GetShortPathNameW returns the number of characters it wrote, or zero on failure, and the
    // resize trims the buffer to that length.
    std::wstring shortName(MAX_PATH, L'\0');
    shortName.resize(GetShortPathNameW(app.c_str(), shortName.data(), MAX_PATH));
    // If the call failed, or the volume gave the file no separate short name, the short-name case
    // is not added.
    if (!shortName.empty() && shortName != app)
        spellings.emplace_back("short name", shortName);
    for (const auto& [name, spelling] : spellings) {
        SCOPED_TRACE(name);
        Core::closeProcess(spelling);
        EXPECT_TRUE(prefixed.allRunning());
        EXPECT_TRUE(instance.allRunning());
    }

    Core::closeProcess(app);
    EXPECT_TRUE(prefixed.noneRunning());
    EXPECT_TRUE(instance.noneRunning());
}

TEST_F(CloseProcessOnWindows, IdleAndSystemProcessesHaveNoMainModule)
{
    // The test expects mainModulePath to throw SystemError for both ids, because neither process
    // has a main module to report.
    for (const Core::ProcessId id : {0u, 4u}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(Core::mainModulePath(id), Core::SystemError);
    }
}

} // namespace
} // namespace Tavro::Updater::Tests
