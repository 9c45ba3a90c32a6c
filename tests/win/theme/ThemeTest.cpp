// The system's light or dark app setting on Windows: read from the user's personalisation key at
// start, and followed live when the system broadcasts WM_SETTINGCHANGE "ImmersiveColorSet", by
// the real App set up as the program sets it up.
#include "App.h"
#include "RunUntil.h"
#include "SystemColorScheme.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace Tavro::Updater;
using WinTest::runUntil;

namespace {

constexpr wchar_t PersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t AppsUseLightTheme[] = L"AppsUseLightTheme";

// The user's AppsUseLightTheme value, put back as it was when the test ends.
class AppsThemeValue {
public:
    AppsThemeValue()
    {
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PersonalizeKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                  &_key, nullptr),
                  ERROR_SUCCESS);
        DWORD size = 0;
        if (RegQueryValueExW(_key, AppsUseLightTheme, nullptr, &_type, nullptr, &size) == ERROR_SUCCESS) {
            _saved.emplace(size, 0);
            RegQueryValueExW(_key, AppsUseLightTheme, nullptr, &_type, _saved->data(), &size);
        }
    }
    ~AppsThemeValue()
    {
        if (_saved)
            RegSetValueExW(_key, AppsUseLightTheme, 0, _type, _saved->data(), static_cast<DWORD>(_saved->size()));
        else
            RegDeleteValueW(_key, AppsUseLightTheme);
        RegCloseKey(_key);
    }

    void setDword(DWORD value)
    {
        EXPECT_EQ(RegSetValueExW(_key, AppsUseLightTheme, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                 sizeof value),
                  ERROR_SUCCESS);
    }
    void setText(const wchar_t* text)
    {
        EXPECT_EQ(RegSetValueExW(_key, AppsUseLightTheme, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void remove() { RegDeleteValueW(_key, AppsUseLightTheme); }

private:
    HKEY _key = nullptr;
    DWORD _type = REG_NONE;
    std::optional<std::vector<BYTE>> _saved;
};

// What the system does when the user switches the app mode: a broadcast to every top-level window,
// sent from elsewhere, which this thread receives while it pumps its messages.
void broadcastSettingChange(const wchar_t* area)
{
    bool sent = false;
    std::thread sender([&] {
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area), SMTO_NORMAL, 10000,
                            nullptr);
        sent = true;
    });
    const bool done = runUntil([&] { return sent; });
    sender.join();
    EXPECT_TRUE(done);
}

bool isDark(const QColor& color)
{
    return color.lightness() < 64;
}

TEST(SystemColorScheme, ReadsTheAppsSettingOfTheUser)
{
    struct Case {
        const char* name;
        std::function<void(AppsThemeValue&)> set;
        ThemeVariant expected;
    };
    const Case cases[] = {
        {"dark", [](AppsThemeValue& v) { v.setDword(0); }, ThemeVariant::Dark},
        {"light", [](AppsThemeValue& v) { v.setDword(1); }, ThemeVariant::Light},
        {"no value means light", [](AppsThemeValue& v) { v.remove(); }, ThemeVariant::Light},
        {"a value that is not a number means light", [](AppsThemeValue& v) { v.setText(L"0"); }, ThemeVariant::Light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppsThemeValue value;
        c.set(value);
        EXPECT_EQ(SystemColorScheme::create()->current(), c.expected);
    }
}

TEST(Theme, FollowsTheSystemSettingLive)
{
    AppsThemeValue value;
    value.setDword(0);
    ApplicationLifetime lifetime;  // neither kind: the set-up builds no window of its own
    const std::unique_ptr<Application> app = AppBuilder::configure<App>().setupWithLifetime(lifetime);
    QWidget window;
    window.resize(302, 132);
    window.show();
    ASSERT_TRUE(runUntil([&] { return IsWindowVisible(reinterpret_cast<HWND>(window.winId())) != 0; }));
    EXPECT_EQ(app->actualThemeVariant(), ThemeVariant::Dark);
    EXPECT_TRUE(isDark(window.palette().color(QPalette::Window)));

    // The system also broadcasts changes without a name (system parameters); they are no theme switch.
    broadcastSettingChange(nullptr);
    EXPECT_EQ(app->actualThemeVariant(), ThemeVariant::Dark);

    for (const ThemeVariant expected : {ThemeVariant::Light, ThemeVariant::Dark, ThemeVariant::Light}) {
        SCOPED_TRACE(expected == ThemeVariant::Dark ? "to dark" : "to light");
        value.setDword(expected == ThemeVariant::Dark ? 0 : 1);
        broadcastSettingChange(L"ImmersiveColorSet");
        EXPECT_TRUE(runUntil([&] { return app->actualThemeVariant() == expected; }));
        // Qt's own handling of the same broadcast must not undo the switch.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(app->actualThemeVariant(), expected);
        EXPECT_EQ(isDark(window.palette().color(QPalette::Window)), expected == ThemeVariant::Dark);
        EXPECT_EQ(isDark(QApplication::palette().color(QPalette::WindowText)), expected != ThemeVariant::Dark);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
