// Native strings on Linux are already UTF-8 bytes.
#include "NativeString.h"

namespace Tavro::Updater::Core {

std::string toUtf8(NativeStringView text) { return std::string(text); }
NativeString fromUtf8(std::string_view text) { return NativeString(text); }

} // namespace Tavro::Updater::Core
