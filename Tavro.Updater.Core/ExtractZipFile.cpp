// The extraction body: the archive's entries, one after another, into the installation folder.
#include "ExtractZipFile.h"

#include "ConsoleLines.h"
#include "File.h"
#include "PathRules.h"
#include "ZipArchive.h"

#include <functional>
#include <optional>
#include <string>

namespace Tavro::Updater::Core {

namespace {

const char* const outsideFolder = "The entry's target does not lie inside the installation folder";

void writeEntry(ZipArchive& archive, const ZipEntry& entry, const NativeString& target)
{
    File file = File::createForWriting(target, creationMode(entry));
    archive.extract(entry, [&file](std::span<const std::uint8_t> data) { file.write(data); });
    file.endHere();
    file.setLastWriteTime(entry.modified); // a refusal leaves the time of the write, nothing more
    file.close();
}

// The body over the archive that openArchive opens; a failure to open it is an archive failure.
void extractFrom(const std::function<File()>& openArchive, const NativeString& destinationFolder,
                 const LineWriter& writeLine)
{
    // The archive is closed before the archive line is written: it lives inside the try.
    try {
        ZipArchive archive(openArchive());
        NativeString folder;      // the installation folder's full path, worked out once, at the first entry
        NativeString knownFolder; // the last parent folder seen to exist: one look-up per folder, not per file
        for (const ZipEntry& entry : archive.entries()) {
            std::optional<std::string> failure;
            // The target is the full path: the path that passed the inside test is the path that
            // is created and opened, whatever ".." or links its unresolved form holds.
            NativeString target;
            try {
                target = fullPath(combinePath(destinationFolder, fromUtf8(entry.name)));
                if (folder.empty()) // a full path is never empty; one that fails fails every entry alike
                    folder = fullPath(destinationFolder);
                if (!isInside(target, folder))
                    failure = outsideFolder;
            } catch (const std::exception& e) {
                failure = e.what();
            }

            if (!failure) {
                // A folder that cannot be made ends the whole extraction, not just this entry.
                const NativeString parent = parentFolder(target);
                if (parent != knownFolder) {
                    createFolders(parent);
                    knownFolder = parent;
                }
                try {
                    writeEntry(archive, entry, target);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            }

            // A failure to write this line ends the extraction like a damaged archive.
            if (failure)
                writeLine("Failed to extract " + entry.name + ": " + *failure);
        }
    } catch (const std::exception& e) {
        // A failure here leaves the body and fails the operation.
        writeLine(std::string("Failed to open zip file: ") + e.what());
    }
}

} // namespace

void extractZipFile(const NativeString& archivePath, const NativeString& destinationFolder, const LineWriter& writeLine)
{
    extractFrom([&archivePath] { return File::openForReading(archivePath); }, destinationFolder, writeLine);
}

void extractZipFile(const NativeString& archivePath, const NativeString& destinationFolder)
{
    extractZipFile(archivePath, destinationFolder, writeConsoleLine);
}

void extractZipFile(const File& archive, const NativeString& destinationFolder, const LineWriter& writeLine)
{
    extractFrom([&archive] { return archive.duplicate(); }, destinationFolder, writeLine);
}

void extractZipFile(const File& archive, const NativeString& destinationFolder)
{
    extractZipFile(archive, destinationFolder, writeConsoleLine);
}

} // namespace Tavro::Updater::Core
