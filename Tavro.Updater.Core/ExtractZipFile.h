// The body of the archive extraction: every entry of a zip archive into a folder, with overwrite.
#pragma once

#include "File.h"
#include "NativeString.h"

#include <functional>
#include <string_view>

namespace Tavro::Updater::Core {

// Receives one finished line (without its line end); the console writer by default.
using LineWriter = std::function<void(std::string_view line)>;

// Extracts archivePath into destinationFolder. Problems are reported as lines, never thrown:
// "Failed to extract <name>: <message>" per failed entry, "Failed to open zip file: <message>"
// for the archive. Throws only when writing the archive line itself fails.
void extractZipFile(const NativeString& archivePath, const NativeString& destinationFolder,
                    const LineWriter& writeLine);
void extractZipFile(const NativeString& archivePath, const NativeString& destinationFolder);
// The same over a file that is already open (the update's temporary file, which is never opened
// again by its name), read through a duplicate of it; a failure to duplicate it is an archive
// failure. archive must stay open until the call returns.
void extractZipFile(const File& archive, const NativeString& destinationFolder, const LineWriter& writeLine);
void extractZipFile(const File& archive, const NativeString& destinationFolder);

} // namespace Tavro::Updater::Core
