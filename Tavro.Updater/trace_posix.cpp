// Linux: the trace output is standard error.
#include "Trace.h"

#include <cstdio>

namespace Tavro::Updater {

void writeTrace(const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace Tavro::Updater
