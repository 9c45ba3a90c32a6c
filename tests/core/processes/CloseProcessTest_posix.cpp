// closeProcess on Linux: only the exact path that /proc/PID/exe shows is matched.
#include "CloseProcess.h"
#include "ProcessTrees.h"

namespace Tavro::Updater::Tests {
namespace {

using CloseProcessOnLinux = ProcessTrees;

TEST_F(CloseProcessOnLinux, MatchesOnlyTheExactPath)
{
    fs::create_directories(folder_ / "sub");
    fs::create_symlink(app_, folder_ / "link");
    // The same file started through other spellings: the kernel shows the resolved path.
    ProcessTree& throughLink = startTree(folder_ / "link", {"sleep"}, 1);
    ProcessTree& throughDotDot = startTree(folder_ / "sub" / ".." / "app", {"sleep"}, 1);
    ProcessTree& instance = startTree(app_, {"spawn", "1", utf8(child_), "sleep"}, 2);
    // Other files: a copy named in other letter case, and a copy deleted while it runs, whose
    // link reads "PATH (deleted)".
    const fs::path upper = copyHelper("APP");
    ProcessTree& upperCopy = startTree(upper, {"sleep"}, 1);
    const fs::path deleted = copyHelper("deleted");
    ProcessTree& deletedCopy = startTree(deleted, {"sleep"}, 1);
    fs::remove(deleted);

    const std::string app = utf8(app_);
    const std::string folder = utf8(folder_);
    const std::pair<const char*, std::string> spellings[] = {
        {"dot-dot segment", folder + "/sub/../app"},
        {"dot segment", folder + "/./app"},
        {"doubled separator", folder + "//app"},
        {"symbolic link", folder + "/link"},
        {"relative to the current folder", fs::relative(app_).string()},
        {"other letter case", folder + "/App"},
        {"trailing separator", app + "/"},
        {"deleted program's old path", utf8(deleted)},
        {"path and a trailing space", app + " "},
    };
    for (const auto& [name, spelling] : spellings) {
        SCOPED_TRACE(name);
        Core::closeProcess(spelling);
        for (ProcessTree* tree : {&throughLink, &throughDotDot, &instance, &upperCopy, &deletedCopy})
            EXPECT_TRUE(tree->allRunning());
    }

    Core::closeProcess(app);
    EXPECT_TRUE(throughLink.noneRunning());
    EXPECT_TRUE(throughDotDot.noneRunning());
    EXPECT_TRUE(instance.noneRunning());
    EXPECT_TRUE(upperCopy.allRunning());
    EXPECT_TRUE(deletedCopy.allRunning());
}

} // namespace
} // namespace Tavro::Updater::Tests
