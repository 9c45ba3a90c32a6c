// Paths and command-line values in the operating system's own string form, and their UTF-8 views.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Tavro::Updater::Core {

// std::wstring (UTF-16) on Windows, std::string (bytes, UTF-8 by convention) on Linux.
using NativeString = std::filesystem::path::string_type;
using NativeChar = NativeString::value_type;
using NativeStringView = std::basic_string_view<NativeChar>;

// UTF-8 text of a native string (unpaired surrogates on Windows become U+FFFD).
std::string toUtf8(NativeStringView text);
// Native string of UTF-8 text (invalid sequences become U+FFFD on Windows; kept as bytes on Linux).
NativeString fromUtf8(std::string_view text);

} // namespace Tavro::Updater::Core
