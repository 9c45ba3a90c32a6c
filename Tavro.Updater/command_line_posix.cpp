// Linux: /proc/self/cmdline, NUL-separated, in the locale's encoding.
#include "CommandLine.h"

#include <QFile>

namespace Tavro::Updater {

QStringList processCommandLine()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray all = file.readAll();
    // Every argument, the last one too, ends with a NUL; an empty argument is two NULs in a row.
    if (all.endsWith('\0'))
        all.chop(1);
    QStringList arguments;
    if (all.isEmpty())
        return arguments;
    for (const QByteArray& argument : all.split('\0'))
        arguments << QString::fromLocal8Bit(argument);
    return arguments;
}

} // namespace Tavro::Updater
