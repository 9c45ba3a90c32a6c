// The path rules: joining a folder and an entry name, the parent folder, the full path, the inside
// test and folder creation, with Windows' and Linux's answers side by side.
#include "PathRules.h"

#include "SystemError.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Tavro::Updater::Core;
using namespace Tavro::Updater::Core::Test;

namespace {

// One case with the answer under each rule set: a and b are the arguments in UTF-8, and expected()
// picks the windows or linux column by windowsPaths(), so one table covers both systems while each
// run checks only its own column.
struct TwoSystems {
    const char* name;
    std::string a; // UTF-8
    std::string b;
    std::string windows;
    std::string linux;
    std::string expected() const { return windowsPaths() ? windows : linux; }
};

} // namespace

TEST(PathRules, CombinePath)
{
    // On both systems a name that starts with a slash, a backslash, or an ASCII letter of either
    // case and a colon replaces the folder; a digit, a lone colon or a non-ASCII letter before the
    // colon does not. The systems differ in the separator they put between folder and name, and in
    // which trailing character counts as one: Linux adds a slash after base\\. Dot segments pass
    // through, and an empty name returns the folder as given.
    const TwoSystems cases[] = {
        {"plain name", "base", "a.txt", "base\\a.txt", "base/a.txt"},
        {"name with slashes keeps them", "base", "dir/sub/a.txt", "base\\dir/sub/a.txt", "base/dir/sub/a.txt"},
        {"folder ending in a slash", "base/", "a.txt", "base/a.txt", "base/a.txt"},
        {"folder ending in a backslash", "base\\", "a.txt", "base\\a.txt", "base\\/a.txt"},
        {"empty name: the folder itself", "base\\", "", "base\\", "base\\"},
        {"begins with a slash", "base", "/x.txt", "/x.txt", "/x.txt"},
        {"begins with a backslash", "base", "\\x.txt", "\\x.txt", "\\x.txt"},
        {"two backslashes", "base", "\\\\server\\share\\x.txt", "\\\\server\\share\\x.txt", "\\\\server\\share\\x.txt"},
        {"drive letter", "base", "D:\\x.txt", "D:\\x.txt", "D:\\x.txt"},
        {"drive-relative, lower case", "base", "z:x.txt", "z:x.txt", "z:x.txt"},
        {"digit and colon is no drive", "base", "1:x", "base\\1:x", "base/1:x"},
        {"colon first is no drive", "base", ":x", "base\\:x", "base/:x"},
        {"non-ASCII letter and colon is no drive", "base", "\u00c4:x", "base\\\u00c4:x", "base/\u00c4:x"},
        {"dot segments stay", "base", "../x.txt", "base\\../x.txt", "base/../x.txt"},
    };
    for (const TwoSystems& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf8(combinePath(fromUtf8(c.a), fromUtf8(c.b))), c.expected());
    }
}

TEST(PathRules, ParentFolder)
{
    // Only a is used. Windows counts both slash and backslash as separators, Linux only the slash,
    // so C:\\a.txt has no parent there and a\\b/c\\d ends at its one slash. A trailing separator
    // is dropped first, a run of separators before the last name goes with it, a root separator
    // stays, and no separator gives an empty string.
    const TwoSystems cases[] = {
        {"file in a folder", "/srv/app/a.txt", "", "/srv/app", "/srv/app"},
        {"folder entry: its own folder", "/srv/app/data/", "", "/srv/app/data", "/srv/app/data"},
        {"doubled separators removed", "/srv/app//a.txt", "", "/srv/app", "/srv/app"},
        {"root keeps its slash", "/a.txt", "", "/", "/"},
        {"no separator", "a.txt", "", "", ""},
        {"drive root keeps its backslash", "C:\\a.txt", "", "C:\\", ""},
        {"backslashes", "C:\\App\\Target\\data\\", "", "C:\\App\\Target\\data", ""},
        {"either kind, the last one", "a\\b/c\\d", "", "a\\b/c", "a\\b"},
    };
    for (const TwoSystems& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf8(parentFolder(fromUtf8(c.a))), c.expected());
    }
}

TEST(PathRules, IsInside)
{
    struct Case {
        const char* name;
        std::string target;
        std::string folder;
        bool windows;
        bool linux;
    };
    // True only for something strictly below the folder: the folder itself is outside whatever
    // separators either side ends with, and /srv/application is outside /srv/app because the match
    // must end at a separator. Windows compares letters without case, beyond ASCII too, and never
    // across drives; Linux compares bytes exactly.
    const Case cases[] = {
        {"file in the folder", "/srv/app/x", "/srv/app", true, true},
        {"folder with a trailing separator", "/srv/app/x", "/srv/app/", true, true},
        {"deeper", "/srv/app/a/b/c", "/srv/app", true, true},
        {"the folder itself", "/srv/app", "/srv/app", false, false},
        {"the folder itself with a separator", "/srv/app/", "/srv/app", false, false},
        {"the folder itself, both with separators", "/srv/app/", "/srv/app/", false, false},
        {"sibling sharing the prefix", "/srv/application/x", "/srv/app", false, false},
        {"parent", "/srv", "/srv/app", false, false},
        {"other letter case", "/srv/APP/x", "/srv/app", true, false},
        {"other letter case beyond ASCII", "/srv/\u00c4PP/x", "/srv/\u00e4pp", true, false},
        {"below the root", "/x", "/", true, true},
        {"Windows paths", "C:\\App\\Target\\x.txt", "C:\\App\\Target", true, false},
        {"Windows paths, lower case", "c:\\app\\target\\z.txt", "C:\\App\\Target", true, false},
        {"Windows drive root", "C:\\x.txt", "C:\\", true, false},
        {"other drive", "D:\\App\\Target\\x.txt", "C:\\App\\Target", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isInside(fromUtf8(c.target), fromUtf8(c.folder)), windowsPaths() ? c.windows : c.linux);
    }
}

TEST(PathRules, FullPath)
{
    // Relative cases are expected to resolve against the process's current folder, read once here.
    const std::string cwd = utf8Of(fs::current_path());
    const std::string sep = windowsPaths() ? "\\" : "/";
    struct Case {
        const char* name;
        std::string path;
        std::string expected;
    };
    // Linux resolution works on the text: dots and doubled slashes vanish, .. removes one name and
    // stops at the root, a trailing slash survives, and a backslash is part of a name. In
    // x/../../y, x/.. cancels and the second .. climbs one above the current folder.
    const std::vector<Case> linuxCases = {
        {"absolute", "/a/b", "/a/b"},
        {"dot-dot", "/a/b/../c", "/a/c"},
        {"dot", "/a/./b", "/a/b"},
        {"trailing slash kept", "/a/b/", "/a/b/"},
        {"doubled slashes", "//a//b", "/a/b"},
        {"above the root", "/../../x", "/x"},
        {"ends in dot-dot", "/a/b/..", "/a"},
        {"relative", "x/y", cwd + "/x/y"},
        {"relative dot-dot", "x/../../y", utf8Of(fs::current_path().parent_path()) + "/y"},
        {"backslash is a name character", "/a/..\\x", "/a/..\\x"},
    };
    const std::vector<Case> windowsCases = {
        {"absolute", "C:\\a\\b", "C:\\a\\b"},
        {"dot-dot", "C:\\a\\b\\..\\c", "C:\\a\\c"},
        {"slashes become backslashes", "C:/a/b", "C:\\a\\b"},
        {"trailing separator kept", "C:\\a\\b\\", "C:\\a\\b\\"},
        {"above the root", "C:\\..\\..\\x", "C:\\x"},
        {"relative", "x\\y", cwd + "\\x\\y"},
        {"share root stays", "\\\\server\\share\\..\\x", "\\\\server\\share\\x"},
    };
    for (const Case& c : windowsPaths() ? windowsCases : linuxCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf8(fullPath(fromUtf8(c.path))), c.expected);
    }
    // An empty path is refused with a SystemError rather than resolved to the current folder.
    EXPECT_THROW(fullPath(NativeString()), SystemError);
}

TEST(PathRules, FullPathDoesNotFollowLinks)
{
    if (windowsPaths())
        GTEST_SKIP() << "GetFullPathNameW never looks at the file system";
    TempFolder temp;
    // The link sits in the temporary folder itself while its target is two levels below, so the
    // file system's reading and the text's reading of link/.. land in different folders.
    fs::create_directories(temp.path() / "deep" / "er");
    fs::create_directory_symlink(temp.path() / "deep" / "er", temp.path() / "link");
    // Through the file system "link/.." is "deep"; by text it is the folder itself.
    EXPECT_EQ(fullPath((temp.path() / "link" / ".." / "x").native()), (temp.path() / "x").native());
}

TEST(PathRules, CreateFolders)
{
    TempFolder temp;
    const fs::path nested = temp.path() / "a" / "b" / "c";
    createFolders(nested.native());
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_TRUE(folderExists(nested.native()));
    createFolders(nested.native()); // existing: nothing to do
    // createFolder also accepts a folder that already exists.
    createFolder(nested.native());

    writeBytes(temp.path() / "file", "x");
    EXPECT_FALSE(folderExists((temp.path() / "file").native()));
    EXPECT_FALSE(folderExists((temp.path() / "absent").native()));
    // createFolders throws when a file occupies the path itself or any level along it.
    EXPECT_THROW(createFolders((temp.path() / "file").native()), SystemError);
    EXPECT_THROW(createFolders((temp.path() / "file" / "below").native()), SystemError);
    // createFolder makes a single level: a missing parent is an error, unlike with createFolders.
    EXPECT_THROW(createFolder((temp.path() / "missing" / "below").native()), SystemError);
}
