// The trace sink on Windows: this program starts itself under the debug API and collects what
// the child writes to the debugger output once the sink is installed.
#include "Trace.h"
#include "WinTest.h"

#include <QLoggingCategory>
#include <QObject>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Tavro::Updater;

namespace {

// Whether this variable exists decides in main whether the program acts as the child.
// runUnderDebugger sets it only around CreateProcessW, so the child inherits it and this process
// drops it again.
constexpr wchar_t ChildVariable[] = L"TAVRO_WRITE_TRACE";

Q_LOGGING_CATEGORY(testArea, "tavro.test")

// The child's side: the sink, then one message of every level, and a warning of Qt's own.
int writeMessages()
{
    // The sink goes in before any message. The test then expects the debug and info markers to be
    // dropped and the warnings and criticals to arrive.
    installTraceSink();
    qDebug("debug-marker");
    qInfo("info-marker");
    qWarning("warning-marker %d", 1);
    qCritical("critical-marker");
    qCWarning(testArea, "category-marker");
    qCInfo(testArea, "category-info-marker");
    // Qt itself warns about a connection to nothing.
    QObject::connect(nullptr, "2nothing()", nullptr, "1nowhere()");
    return 0;
}

// The strings are kept in the order the debug events delivered them.
struct DebugRun {
    std::vector<std::string> strings;
    DWORD exitCode = 0;
};

std::string readDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info)
{
    // The length counts characters of the string's own width, so the Unicode branch reads twice as
    // many bytes. Everything from the first NUL on is cut: with 5 units and a NUL at index 4, the
    // text keeps 4 characters.
    const std::size_t units = info.nDebugStringLength;
    if (info.fUnicode) {
        std::wstring text(units, L'\0');
        WinTest::check(ReadProcessMemory(process, info.lpDebugStringData, text.data(), units * sizeof(wchar_t), nullptr),
                       "ReadProcessMemory");
        text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
        return QString::fromStdWString(text).toStdString();
    }
    std::string text(units, '\0');
    WinTest::check(ReadProcessMemory(process, info.lpDebugStringData, text.data(), units, nullptr), "ReadProcessMemory");
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}

// Runs the child as a debuggee and keeps every string it sends to the debugger.
DebugRun runUnderDebugger()
{
    // Only a program name is passed; the child picks its role from ChildVariable, not from its
    // arguments.
    std::wstring commandLine = L"trace_child";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    WinTest::check(SetEnvironmentVariableW(ChildVariable, L"1"), "SetEnvironmentVariableW");
    // DEBUG_ONLY_THIS_PROCESS makes this thread the debugger of the child alone, so the same
    // thread must wait for and continue every debug event. No handles are inherited, so output
    // arrives only as debug events.
    const BOOL ok = CreateProcessW(WinTest::selfPath().c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                   DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &started);
    SetEnvironmentVariableW(ChildVariable, nullptr);
    WinTest::check(ok, "CreateProcessW");
    WinTest::UniqueHandle process(started.hProcess), thread(started.hThread);

    DebugRun run;
    for (;;) {
        DEBUG_EVENT event{};
        // A wait longer than 60 seconds for any event throws through check, failing the test
        // instead of hanging it.
        WinTest::check(WaitForDebugEvent(&event, 60000), "WaitForDebugEvent");
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            // Destroying the temporary closes the file handle this event hands over, which would
            // otherwise stay open.
            WinTest::UniqueHandle{event.u.CreateProcessInfo.hFile};  // the image file, not needed here
            break;
        case LOAD_DLL_DEBUG_EVENT:
            WinTest::UniqueHandle{event.u.LoadDll.hFile};
            break;
        case OUTPUT_DEBUG_STRING_EVENT:
            run.strings.push_back(readDebugString(process.get(), event.u.DebugString));
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The loader's first breakpoint is the debugger's; anything else is the child's own.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            run.exitCode = event.u.ExitProcess.dwExitCode;
            // Continuing the exit event lets the child finish; no further events follow, so the
            // loop ends here.
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            return run;
        default:
            break;
        }
        // Every event must be continued, or the child stays suspended.
        WinTest::check(ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status), "ContinueDebugEvent");
    }
}

bool contains(const std::vector<std::string>& strings, const std::string& needle)
{
    for (const std::string& s : strings) {
        if (s.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

TEST(TraceSink, WarningsAndErrorsReachTheDebuggerOutputAndNothingBelow)
{
    const DebugRun run = runUnderDebugger();
    EXPECT_EQ(run.exitCode, 0u);
    std::string all;
    for (const std::string& s : run.strings)
        all += "  " + s + "\n";
    SCOPED_TRACE("debugger output:\n" + all);

    // Each expected line has the form "[category] Level: text" with CRLF and must appear exactly
    // once, so a message written twice fails too.
    for (const char* line : {"[default] Warning: warning-marker 1\r\n", "[default] Error: critical-marker\r\n",
                             "[tavro.test] Warning: category-marker\r\n"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(std::count(run.strings.begin(), run.strings.end(), line), 1);
    }
    // Qt's own category is not fixed here, so only the text after the closing bracket is matched.
    EXPECT_TRUE(contains(run.strings, "] Warning: QObject::connect: Cannot connect")) << "Qt's own warning is missing";
    for (const char* absent : {"debug-marker", "info-marker", "category-info-marker"}) {
        SCOPED_TRACE(absent);
        EXPECT_FALSE(contains(run.strings, absent));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // With no buffer the call returns the size needed, which is nonzero whenever the variable
    // exists.
    if (GetEnvironmentVariableW(ChildVariable, nullptr, 0) != 0)
        return writeMessages();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
