// The application object's base and the start-up sequence.
#include "Application.h"

#include "CommandLine.h"
#include "Fonts.h"
#include "ProcessExit.h"
#include "Trace.h"

#include <QApplication>

namespace Tavro::Updater {

namespace {
// Constant-initialised: set by the one live Application, cleared when it goes.
Application* currentApplication = nullptr;
} // namespace

Application::Application()
{
    currentApplication = this;
}

Application::~Application()
{
    if (currentApplication == this)
        currentApplication = nullptr;
}

Application* Application::current()
{
    return currentApplication;
}

void Application::Initialize() {}

void Application::OnFrameworkInitializationCompleted() {}

void Application::setRequestedThemeVariant(ThemeVariant variant)
{
    _requested = variant;
    updateTheme();
}

ThemeVariant Application::actualThemeVariant() const
{
    if (_requested != ThemeVariant::Default)
        return _requested;
    return _systemColorScheme ? _systemColorScheme->current() : ThemeVariant::Light;
}

void Application::setTheme(std::unique_ptr<FluentTheme> theme)
{
    _theme = std::move(theme);
    updateTheme();
}

void Application::setSystemColorScheme(std::unique_ptr<SystemColorScheme> source)
{
    _systemColorScheme = std::move(source);
    if (_systemColorScheme)
        connect(_systemColorScheme.get(), &SystemColorScheme::changed, this, &Application::updateTheme);
    updateTheme();
}

void Application::updateTheme()
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!_theme || !application)
        return;
    const ThemeVariant actual = actualThemeVariant();
    if (_theme->applied() == actual)
        return;
    _theme->apply(*application, actual);
    emit actualThemeVariantChanged(actual);
}

AppBuilder& AppBuilder::usePlatformDetect()
{
    return *this;
}

AppBuilder& AppBuilder::withInterFont()
{
    _interFont = true;
    return *this;
}

AppBuilder& AppBuilder::logToTrace()
{
    installTraceSink();
    return *this;
}

AppBuilder& AppBuilder::useColorScheme(ColorSchemeFactory factory)
{
    _colorScheme = std::move(factory);
    return *this;
}

std::unique_ptr<Application> AppBuilder::setupWithLifetime(ApplicationLifetime& lifetime) const
{
    std::unique_ptr<Application> application = _factory();
    application->setLifetime(&lifetime);
    application->setSystemColorScheme(_colorScheme());
    application->Initialize();
    if (_interFont)
        registerInterFonts();
    application->OnFrameworkInitializationCompleted();
    return application;
}

void AppBuilder::startWithClassicDesktopLifetime(const QStringList& args) const
{
    // Qt gets the program path alone: the updater's arguments belong to the update and must
    // never be taken for Qt options such as -style or -platform.
    QByteArray program = processCommandLine().value(0, QStringLiteral("Tavro.Updater.Desktop")).toLocal8Bit();
    int argc = 1;
    char* argv[] = {program.data(), nullptr};
    QApplication qtApplication(argc, argv);
    ClassicDesktopLifetime lifetime(args);
    const std::unique_ptr<Application> application = setupWithLifetime(lifetime);
    const int exitCode = lifetime.start();
    // Work still running on the thread pool (an extraction that cannot finish, say) ends with the
    // process. Returning would destroy the QApplication, which waits for that work first.
    Core::endProcess(exitCode);
}

} // namespace Tavro::Updater
