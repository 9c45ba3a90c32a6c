// The process entry: configures Qt and runs the application under the classic desktop lifetime.
#pragma once

#include "Application.h"

#include <QStringList>

namespace Tavro::Updater::Desktop {

class Program {
public:
    // arguments: the command-line arguments after the program path. Returns when the lifetime
    // has ended, with its exit code.
    static int Main(const QStringList& arguments);

    // Application class App, platform detection, the Inter fonts, the trace log sink.
    static AppBuilder BuildApp();
};

} // namespace Tavro::Updater::Desktop
