// The process entry: configures Qt and runs the application under the classic desktop lifetime.
#pragma once

#include "Application.h"

#include <QStringList>

namespace Tavro::Updater::Desktop {

class Program {
public:
    // arguments: the command-line arguments after the program path. When the lifetime has ended,
    // the process ends with its exit code, whatever still runs on the thread pool.
    [[noreturn]] static void Main(const QStringList& arguments);

    // Application class App, platform detection, the Inter fonts, the trace log sink.
    static AppBuilder BuildApp();
};

} // namespace Tavro::Updater::Desktop
