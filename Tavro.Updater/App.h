// The updater's application object: the Fluent look that follows the system, and the main
// window (or, under a single-view host, the update view) once Qt is set up.
#pragma once

#include "Application.h"

namespace Tavro::Updater {

class App : public Application {
    Q_OBJECT
public:
    App();

    void Initialize() override;
    void OnFrameworkInitializationCompleted() override;
};

} // namespace Tavro::Updater
