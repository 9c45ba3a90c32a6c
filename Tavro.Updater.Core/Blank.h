// The blank test for the installation folder and the application path.
#pragma once

#include "NativeString.h"

#include <optional>

namespace Tavro::Updater::Core {

// Unicode white space as the update sequence understands it: the space, line and paragraph
// separators (Zs, Zl, Zp), U+0009..U+000D and U+0085.
bool isWhiteSpace(char32_t c);

// Absent, empty, or made only of white space. A native string that cannot be decoded
// (invalid UTF-8 on Linux) is not blank.
bool isBlank(const std::optional<NativeString>& text);

} // namespace Tavro::Updater::Core
