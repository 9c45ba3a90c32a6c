// Fuzz target for the zip reader: any input is listed and every entry read, or refused with a
// ZipError; never a crash, a hang, an out-of-bounds access or an allocation beyond the input.
// The entry names also go through the path rules, whose inside test must never pass a target
// that leaves the folder.
#include "PathRules.h"
#include "SystemError.h"
#include "UniqueHandle.h"
#include "ZipArchive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace Tavro::Updater::Core;

namespace {

// The reader takes a path: the input goes into an in-memory file reachable through /proc.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : fd_(::memfd_create("zip-fuzz", MFD_CLOEXEC))
    {
        if (!fd_ || ::write(fd_.get(), data, size) != static_cast<ssize_t>(size))
            std::abort();
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

private:
    UniqueHandle fd_;
};

void checkPathRules(const std::string& name)
{
    static const std::string folder = "/srv/app/Target";
    std::string target;
    try {
        target = fullPath(combinePath(folder, name));
    } catch (const SystemError&) {
        return; // a name no system call would take (a NUL in it): refused, never written
    }
    if (!isInside(target, fullPath(folder)))
        return;
    // Inside: below the folder, with no segment left that could climb out of it.
    if (target.compare(0, folder.size() + 1, folder + "/") != 0 || target.find("/../") != std::string::npos ||
        target.ends_with("/..") || target.find("/./") != std::string::npos)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const MemoryFile file(data, size);
    try {
        ZipArchive archive(file.path());
        for (const ZipEntry& entry : archive.entries()) {
            checkPathRules(entry.name);
            std::uint64_t total = 0;
            try {
                archive.extract(entry, [&](std::span<const std::uint8_t> chunk) { total += chunk.size(); });
            } catch (const ZipError&) {
            }
            if (total > entry.uncompressedSize)
                std::abort();
        }
    } catch (const ZipError&) {
    }
    checkPathRules(decodeUtf8Lossy(std::span(data, size)));
    return 0;
}
