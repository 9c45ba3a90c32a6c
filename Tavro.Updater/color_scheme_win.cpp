// Windows: the AppsUseLightTheme value of the user's personalisation key, read again whenever a
// window of the program hears WM_SETTINGCHANGE for "ImmersiveColorSet".
#include "SystemColorScheme.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

namespace Tavro::Updater {

namespace {

ThemeVariant readAppsTheme()
{
    DWORD value = 1;
    DWORD size = sizeof(value);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER,
                                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    // A missing key or value (older systems) means the light look.
    return status == ERROR_SUCCESS && value == 0 ? ThemeVariant::Dark : ThemeVariant::Light;
}

class RegistryColorScheme : public SystemColorScheme, public QAbstractNativeEventFilter {
public:
    RegistryColorScheme()
    {
        report(readAppsTheme());
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~RegistryColorScheme() override
    {
        if (auto* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const auto* msg = static_cast<const MSG*>(message);
        // The system broadcasts the change to top-level windows only; ours is one of them.
        if (msg->message == WM_SETTINGCHANGE && msg->lParam
            && lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorSet") == 0)
            report(readAppsTheme());
        return false;
    }
};

} // namespace

std::unique_ptr<SystemColorScheme> SystemColorScheme::create()
{
    return std::make_unique<RegistryColorScheme>();
}

} // namespace Tavro::Updater
