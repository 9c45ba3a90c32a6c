// One exception type for failed operating-system calls, carrying the system's own text.
#pragma once

#include <stdexcept>
#include <string>

namespace Tavro::Updater::Core {

// what() is the message the user reads: the system's text for the error, in UTF-8.
class SystemError : public std::runtime_error {
public:
    SystemError(unsigned long code, const std::string& message) : std::runtime_error(message), code_(code) {}
    unsigned long code() const noexcept { return code_; }

private:
    unsigned long code_;
};

// The system's text for an error code: FormatMessageW on Windows, strerror on Linux.
std::string systemMessage(unsigned long code);

// Throws SystemError for the calling thread's last error (GetLastError / errno).
[[noreturn]] void throwLastError();
[[noreturn]] void throwSystemError(unsigned long code);

} // namespace Tavro::Updater::Core
