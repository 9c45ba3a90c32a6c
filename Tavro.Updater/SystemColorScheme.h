// The operating system's light or dark app setting, read at start and reported when it changes.
#pragma once

#include "Theme.h"

#include <QObject>

#include <memory>

namespace Tavro::Updater {

class SystemColorScheme : public QObject {
    Q_OBJECT
public:
    // Light until the system has told otherwise.
    ThemeVariant current() const { return _current; }

    // The platform's own source: the desktop portal on Linux, the registry on Windows.
    static std::unique_ptr<SystemColorScheme> create();

signals:
    void changed(Tavro::Updater::ThemeVariant variant);

protected:
    // For the platform sources: records the setting and signals only an actual change.
    void report(ThemeVariant variant);

private:
    ThemeVariant _current = ThemeVariant::Light;
};

} // namespace Tavro::Updater
