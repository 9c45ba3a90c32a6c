// The application object.
#include "App.h"

#include "Views/MainView.h"
#include "Views/MainWindow.h"

namespace Tavro::Updater {

App::App() = default;

void App::Initialize()
{
    setRequestedThemeVariant(ThemeVariant::Default);
    setTheme(std::make_unique<FluentTheme>());
}

void App::OnFrameworkInitializationCompleted()
{
    // The window is shown by the lifetime when it starts, not here.
    if (auto* desktop = qobject_cast<ClassicDesktopLifetime*>(lifetime()))
        desktop->setMainWindow(std::make_unique<Views::MainWindow>());
    else if (auto* singleView = qobject_cast<SingleViewLifetime*>(lifetime()))
        singleView->setMainView(std::make_unique<Views::MainView>());
}

} // namespace Tavro::Updater
