// The UI thread's apartment. This program is the desktop entry (main.cpp) with a Program of its
// own, whose Main runs the tests below: whatever the entry does before Main, the tests see.
#include "Application.h"
#include "Program.h"
#include "UiThread.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <objbase.h>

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

// Records the apartment in which Qt's set-up constructs the application object, and ends the
// lifetime as soon as its loop runs.
class ProbeApp : public Application {
public:
    static inline std::optional<APTTYPE> atConstruction, inLoop;

    ProbeApp() { atConstruction = apartment(); }

    void OnFrameworkInitializationCompleted() override
    {
        auto* desktop = qobject_cast<ClassicDesktopLifetime*>(lifetime());
        desktop->setMainWindow(std::make_unique<QWidget>());
        QTimer::singleShot(0, desktop, [desktop] {
            inLoop = apartment();
            desktop->shutdown(0);
        });
    }
};

TEST(Apartment, TheMainThreadIsSingleThreadedBeforeQtStarts)
{
    EXPECT_EQ(apartment(), APTTYPE_MAINSTA);
    // The thread cannot be moved to the multi-threaded apartment any more.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
}

TEST(Apartment, QtSetsUpAndRunsInsideIt)
{
    EXPECT_EQ(AppBuilder::configure<ProbeApp>().usePlatformDetect().startWithClassicDesktopLifetime({}), 0);
    EXPECT_EQ(ProbeApp::atConstruction, APTTYPE_MAINSTA);
    EXPECT_EQ(ProbeApp::inLoop, APTTYPE_MAINSTA);
    EXPECT_EQ(apartment(), APTTYPE_MAINSTA);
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

int Program::Main(const QStringList& arguments)
{
    std::vector<std::string> storage{"apartment_tests"};
    for (const QString& argument : arguments)
        storage.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    int argc = static_cast<int>(argv.size());
    testing::InitGoogleTest(&argc, argv.data());
    return RUN_ALL_TESTS();
}

} // namespace Tavro::Updater::Desktop
