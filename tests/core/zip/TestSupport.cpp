// Test helper: temporary folders and file contents, the same on every system.
#include "TestSupport.h"

#include "SystemError.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>

namespace Tavro::Updater::Core::Test {

TempFolder::TempFolder()
{
    std::random_device random;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The name joins a random_device value with a steady_clock tick count, so folders made by
    // parallel test processes, or one after another in one process, get different names;
    // create_directories throws if the folder cannot be made.
    path_ = fs::temp_directory_path() / pathOf("tavro-zip-" + std::to_string(random()) + "-" + std::to_string(stamp));
    fs::create_directories(path_);
}

TempFolder::~TempFolder()
{
    // Every call takes an error_code, so the destructor never throws and simply leaves behind
    // whatever it cannot remove.
    std::error_code ignored;
    // Read-only files would keep Windows from removing them.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator(); it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + utf8Of(path));
}

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + utf8Of(path));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> listTree(const fs::path& root)
{
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // The generic form has slashes on Windows and keeps a backslash inside a Linux name.
        const std::u8string generic = item.path().lexically_relative(root).generic_u8string();
        // Copied byte by byte from char8_t to char, which keeps the UTF-8 bytes unchanged.
        std::string name(generic.begin(), generic.end());
        if (item.is_directory())
            name += '/';
        names.push_back(name);
    }
    // Sorted so that results do not depend on the order the directory iteration yields.
    std::sort(names.begin(), names.end());
    return names;
}

bool writesReadOnlyFiles()
{
    // Linux's root, and Wine run by root, write them.
    TempFolder temp;
    const fs::path probe = temp.path() / "read-only";
    writeBytes(probe, "x");
    makeReadOnly(probe);
    // If opening for writing succeeds, the read-only mark was ignored; the probe is removed with
    // TempFolder, whose destructor first gives files their write permission back.
    try {
        File::createForWriting(probe.native());
        return true;
    } catch (const SystemError&) {
        return false;
    }
}

} // namespace Tavro::Updater::Core::Test
