// The extraction body.
#include "ExtractZipFile.h"

namespace Tavro::Updater::Core {

void extractZipFile(const NativeString&, const NativeString&, const LineWriter&) {}
void extractZipFile(const NativeString& archivePath, const NativeString& destinationFolder)
{
    extractZipFile(archivePath, destinationFolder, [](std::string_view) {});
}

} // namespace Tavro::Updater::Core
