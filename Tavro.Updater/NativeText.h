// Qt text and the operating system's native strings (UTF-16 on Windows, bytes on Linux).
#pragma once

#include "NativeString.h"

#include <QString>

namespace Tavro::Updater {

// The native form of a text: UTF-16 on Windows, its UTF-8 bytes on Linux.
Core::NativeString toNative(const QString& text);
// A text to show for a native string; on Linux bytes that are not UTF-8 show as U+FFFD, so the
// result is for display and messages, never a way back to the same path.
QString fromNative(Core::NativeStringView text);

} // namespace Tavro::Updater
