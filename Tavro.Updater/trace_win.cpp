// Windows: the trace output is the debugger output.
#include "Trace.h"

#include <windows.h>

namespace Tavro::Updater {

void writeTrace(const QString& line)
{
    const QString text = line + QStringLiteral("\r\n");
    OutputDebugStringW(reinterpret_cast<LPCWSTR>(text.utf16()));
}

} // namespace Tavro::Updater
