// The UI thread's apartment. This program is the desktop entry (main.cpp) with a Program of its
// own, whose Main runs the tests below (or, in a child, starts Qt): whatever the entry does before
// Main, the tests see.
#include "Application.h"
#include "Program.h"
#include "UiThread.h"
#include "WinTest.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Tavro::Updater;

namespace {

// The calling thread's apartment: APTTYPE_MAINSTA, APTTYPE_STA, APTTYPE_MTA, or nothing outside COM.
std::optional<APTTYPE> apartment()
{
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(CoGetApartmentType(&type, &qualifier)))
        return std::nullopt;
    return type;
}

constexpr wchar_t StartQtVariable[] = L"TAVRO_START_QT";

// Reports on standard output the apartment in which Qt's set-up constructs the application object
// and the one its loop runs in, then ends the lifetime, and with it the process.
class ProbeApp : public Application {
public:
    ProbeApp() : _atConstruction(apartment()) {}

    void OnFrameworkInitializationCompleted() override
    {
        auto* desktop = qobject_cast<ClassicDesktopLifetime*>(lifetime());
        desktop->setMainWindow(std::make_unique<QWidget>());
        QTimer::singleShot(0, desktop, [this, desktop] {
            const std::string report = name(_atConstruction) + " " + name(apartment());
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), report.data(), static_cast<DWORD>(report.size()), &written,
                      nullptr);
            desktop->shutdown(0);
        });
    }

private:
    static std::string name(std::optional<APTTYPE> type)
    {
        if (!type)
            return "none";
        switch (*type) {
        case APTTYPE_MAINSTA: return "main-sta";
        case APTTYPE_STA: return "sta";
        case APTTYPE_MTA: return "mta";
        default: return "other";
        }
    }

    std::optional<APTTYPE> _atConstruction;
};

TEST(Apartment, TheMainThreadIsSingleThreadedBeforeQtStarts)
{
    EXPECT_EQ(apartment(), APTTYPE_MAINSTA);
    // The thread cannot be moved to the multi-threaded apartment any more.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
}

// The whole start: this program again, whose entry starts Qt with the probe as application object.
TEST(Apartment, QtSetsUpAndRunsInsideIt)
{
    const WinTest::ChildRun run = WinTest::runChild(WinTest::selfPath(), L"apartment_tests", StartQtVariable, L"1");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, "main-sta main-sta");
}

// A thread's apartment before, while and after a UiThreadApartment lives on it.
TEST(Apartment, IsEnteredForTheObjectsLifeAndLeftAsFound)
{
    struct Case {
        const char* name;
        std::optional<DWORD> before;  // how the thread entered COM beforehand, if at all
        std::optional<APTTYPE> during, after;
    };
    const Case cases[] = {
        {"outside COM", std::nullopt, APTTYPE_STA, std::nullopt},
        {"already single-threaded", COINIT_APARTMENTTHREADED, APTTYPE_STA, APTTYPE_STA},
        {"already multi-threaded", COINIT_MULTITHREADED, APTTYPE_MTA, APTTYPE_MTA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<APTTYPE> during, after;
        std::thread([&] {
            const bool entered = c.before && SUCCEEDED(CoInitializeEx(nullptr, *c.before));
            {
                const Desktop::UiThreadApartment apartmentObject;
                during = apartment();
            }
            after = apartment();
            if (entered)
                CoUninitialize();
        }).join();
        EXPECT_EQ(during, c.during);
        EXPECT_EQ(after, c.after);
    }
}

} // namespace

namespace Tavro::Updater::Desktop {

void Program::Main(const QStringList& arguments)
{
    if (GetEnvironmentVariableW(StartQtVariable, nullptr, 0) != 0)
        AppBuilder::configure<ProbeApp>().usePlatformDetect().startWithClassicDesktopLifetime(arguments);
    std::vector<std::string> storage{"apartment_tests"};
    for (const QString& argument : arguments)
        storage.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    int argc = static_cast<int>(argv.size());
    testing::InitGoogleTest(&argc, argv.data());
    std::exit(RUN_ALL_TESTS());
}

} // namespace Tavro::Updater::Desktop
