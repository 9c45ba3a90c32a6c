// Windows: the command line the process was given, split by the system's own rule.
#include "CommandLine.h"

#include <memory>

#include <windows.h>
#include <shellapi.h>

namespace Tavro::Updater {

namespace {
struct LocalFreer {
    void operator()(LPWSTR* memory) const { LocalFree(memory); }
};
} // namespace

Arguments processArguments()
{
    int count = 0;
    const std::unique_ptr<LPWSTR, LocalFreer> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    Arguments list;
    if (!arguments)
        return list;
    for (int i = 0; i < count; ++i)
        list.emplace_back(arguments.get()[i]);
    return list;
}

} // namespace Tavro::Updater
