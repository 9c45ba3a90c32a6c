// The application object's base: the one instance per process, its lifetime, its theme and the
// two hooks the start-up calls; and the builder that configures Qt and starts a lifetime.
#pragma once

#include "Lifetime.h"
#include "SystemColorScheme.h"
#include "Theme.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace Tavro::Updater {

class Application : public QObject {
    Q_OBJECT
public:
    Application();
    ~Application() override;

    // The live application object, or null when there is none.
    static Application* current();

    // The lifetime that hosts the application; not owned.
    ApplicationLifetime* lifetime() const { return _lifetime; }
    void setLifetime(ApplicationLifetime* lifetime) { _lifetime = lifetime; }

    // Called once during set-up, before the fonts are registered.
    virtual void Initialize();
    // Called once when set-up is complete and the lifetime is attached.
    virtual void OnFrameworkInitializationCompleted();

    // Default follows the system's setting as the platform source reports it.
    ThemeVariant requestedThemeVariant() const { return _requested; }
    void setRequestedThemeVariant(ThemeVariant variant);
    ThemeVariant actualThemeVariant() const;

    // The look of every control; null until set.
    FluentTheme* theme() const { return _theme.get(); }
    void setTheme(std::unique_ptr<FluentTheme> theme);

    // The platform's light or dark setting; the application keeps it.
    SystemColorScheme* systemColorScheme() const { return _systemColorScheme.get(); }
    void setSystemColorScheme(std::unique_ptr<SystemColorScheme> source);

signals:
    void actualThemeVariantChanged(Tavro::Updater::ThemeVariant variant);

private:
    void updateTheme();

    ApplicationLifetime* _lifetime = nullptr;
    ThemeVariant _requested = ThemeVariant::Default;
    std::unique_ptr<FluentTheme> _theme;
    std::unique_ptr<SystemColorScheme> _systemColorScheme;
};

// The Qt configuration of the program, assembled step by step and started with a lifetime.
class AppBuilder {
public:
    using ApplicationFactory = std::function<std::unique_ptr<Application>()>;
    using ColorSchemeFactory = std::function<std::unique_ptr<SystemColorScheme>()>;

    template <class TApplication>
    static AppBuilder configure()
    {
        return AppBuilder([] { return std::make_unique<TApplication>(); });
    }

    // Qt picks the windowing platform itself (QT_QPA_PLATFORM, else its build's default); the
    // step stays so the configuration reads in the order it takes effect.
    AppBuilder& usePlatformDetect();
    // Registers the embedded Inter fonts during set-up.
    AppBuilder& withInterFont();
    // Installs the trace log sink at once.
    AppBuilder& logToTrace();
    // Replaces the platform's light or dark source (tests hand in their own).
    AppBuilder& useColorScheme(ColorSchemeFactory factory);

    // Sets the application up on the existing QApplication with lifetime attached: the
    // application object, the lifetime, the platform setting source, Initialize, the fonts and
    // OnFrameworkInitializationCompleted, in that order.
    std::unique_ptr<Application> setupWithLifetime(ApplicationLifetime& lifetime) const;

    // Creates the QApplication and a classic desktop lifetime with args, sets up and runs it; when
    // the lifetime has ended, ends the process with its exit code.
    [[noreturn]] void startWithClassicDesktopLifetime(const QStringList& args) const;

private:
    explicit AppBuilder(ApplicationFactory factory) : _factory(std::move(factory)) {}

    ApplicationFactory _factory;
    ColorSchemeFactory _colorScheme = &SystemColorScheme::create;
    bool _interFont = false;
};

} // namespace Tavro::Updater
