// errno and its strerror text.
#include "SystemError.h"

#include <cerrno>
#include <cstring>

namespace Tavro::Updater::Core {

std::string systemMessage(unsigned long code)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    return ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

void throwSystemError(unsigned long code) { throw SystemError(code, systemMessage(code)); }
void throwLastError() { throwSystemError(static_cast<unsigned long>(errno)); }

} // namespace Tavro::Updater::Core
