// The command line as text, made from its native form.
#include "CommandLine.h"

#include "NativeText.h"

namespace Tavro::Updater {

QStringList processCommandLine()
{
    QStringList line;
    for (const Core::NativeString& argument : processArguments())
        line << fromNative(argument);
    return line;
}

} // namespace Tavro::Updater
