// The process's command line as the updater reads it: this program starts itself with a raw
// command line through CreateProcessW, and the child reports the arguments it was given.
#include "CommandLine.h"
#include "WinTest.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace Tavro::Updater;

namespace {

constexpr wchar_t ChildVariable[] = L"TAVRO_REPORT_COMMAND_LINE";

// The child's side: every entry of processArguments() (what the update view reads) in UTF-8, each
// followed by a NUL, on standard output; exit code 2 when processCommandLine() tells otherwise.
int reportCommandLine()
{
    std::string bytes;
    QStringList texts;
    for (const Core::NativeString& entry : processArguments()) {
        texts << QString::fromStdWString(entry);
        bytes += texts.back().toStdString() + '\0';
    }
    DWORD written = 0;
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
        || written != bytes.size())
        return 1;
    return processCommandLine() == texts ? 0 : 2;
}

std::vector<std::string> entriesSeenBy(const std::wstring& commandLine)
{
    const WinTest::ChildRun run = WinTest::runChild(WinTest::selfPath(), commandLine, ChildVariable, L"1");
    EXPECT_EQ(run.exitCode, 0u);
    std::vector<std::string> entries;
    for (std::size_t at = 0; at < run.output.size();) {
        const std::size_t end = run.output.find('\0', at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated entry in the child's report";
            break;
        }
        entries.push_back(run.output.substr(at, end - at));
        at = end + 1;
    }
    return entries;
}

struct Case {
    const char* name;
    std::wstring commandLine;
    std::vector<std::string> entries;
};

// The system's rule: white space separates; quotes group and are removed; 2n backslashes before a
// quote give n backslashes and the quote delimits, 2n+1 give n backslashes and a literal quote;
// backslashes anywhere else are literal. Entry 0 ends at the first white space or closing quote.
const Case Cases[] = {
    {"three arguments", L"prog https://h/a.zip C:\\App C:\\App\\app.exe",
     {"prog", "https://h/a.zip", "C:\\App", "C:\\App\\app.exe"}},
    {"more than three arguments are all kept", L"prog 1 2 3 4 5", {"prog", "1", "2", "3", "4", "5"}},
    {"no argument", L"prog", {"prog"}},
    {"two empty arguments", L"prog \"\" \"\"", {"prog", "", ""}},
    {"an empty argument between others", L"prog a \"\" b", {"prog", "a", "", "b"}},
    {"quotes group white space", L"prog \"C:\\Program Files\\App\" \"x y\"", {"prog", "C:\\Program Files\\App", "x y"}},
    {"quotes inside a word", L"prog a\"b c\"d", {"prog", "ab cd"}},
    {"tabs and runs of spaces separate", L"prog  a\t\tb   ", {"prog", "a", "b"}},
    {"backslashes not before a quote are literal", L"prog C:\\\\dir\\ \\\\server\\share",
     {"prog", "C:\\\\dir\\", "\\\\server\\share"}},
    {"an even run before a quote halves and the quote closes", L"prog \"C:\\App\\\\\" next",
     {"prog", "C:\\App\\", "next"}},
    {"an odd run before a quote halves and keeps the quote", L"prog a\\\"b \\\\\\\"c\\\"",
     {"prog", "a\"b", "\\\"c\""}},
    {"a trailing backslash before a closing quote escapes it", L"prog \"C:\\App\\\" next",
     {"prog", "C:\\App\" next"}},
    {"entry 0 keeps its backslashes and may be quoted", L"\"C:\\a b\\up.exe\" x",
     {"C:\\a b\\up.exe", "x"}},
    {"text beyond ASCII", L"prog \u4e0b\u8f7d \"C:\\\u00fcber \u7a0b\u5e8f\"",
     {"prog", "\xe4\xb8\x8b\xe8\xbd\xbd", "C:\\\xc3\xbc" "ber \xe7\xa8\x8b\xe5\xba\x8f"}},
};

TEST(CommandLine, IsSplitByTheSystemsRule)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entriesSeenBy(c.commandLine), c.entries);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (GetEnvironmentVariableW(ChildVariable, nullptr, 0) != 0)
        return reportCommandLine();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
