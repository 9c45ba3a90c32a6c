// The update's temporary file: held open from its creation, written and read through that one
// open file whatever becomes of its name, shared with nobody on Windows, and kept afterwards.
#include "TempFile.h"

#include "SystemError.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

using namespace Tavro::Updater::Core;
using namespace Tavro::Updater::Core::Test;

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string readThrough(const File& file)
{
    std::array<std::uint8_t, 64> buffer{};
    const std::size_t n = file.readAt(0, buffer);
    return std::string(reinterpret_cast<const char*>(buffer.data()), n);
}

} // namespace

TEST(TempFile, HeldFromCreationAndKept)
{
    TempFolder other;
    fs::path path;
    {
        TempFile temp = createTempFile();
        path = temp.path;
        EXPECT_TRUE(path.is_absolute());
        EXPECT_EQ(fs::file_size(path), 0u);
        temp.file.write(bytesOf("the archive"));

        if (windowsPaths()) {
            // Shared with nobody: no other open, for reading or writing, nor a rename over it.
            EXPECT_THROW(File::openForReading(path.native()), SystemError);
            EXPECT_THROW(File::createForWriting(path.native()), SystemError);
            writeBytes(other.path() / "swap", "another archive");
            std::error_code error;
            fs::rename(other.path() / "swap", path, error);
            EXPECT_TRUE(error);
        } else {
            EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
            // Another file renamed over the name: the open file is still the one written.
            writeBytes(other.path() / "swap", "another archive");
            fs::rename(other.path() / "swap", path);
        }
        // What was written through the handle is read through a duplicate of it.
        const File reader = temp.file.duplicate();
        EXPECT_EQ(readThrough(reader), "the archive");
    }
    // Kept when its owner goes: on Windows under its name, written through the handle.
    EXPECT_TRUE(fs::exists(path));
    if (windowsPaths())
        EXPECT_EQ(readBytes(path), "the archive");
    fs::remove(path);
}
