// Files as the extraction uses them: the archive read at given offsets, targets written from
// start to end with the entry's time stamp.
#pragma once

#include "NativeString.h"
#include "UniqueHandle.h"

#include <cstdint>
#include <span>

namespace Tavro::Updater::Core {

struct TempFile;
TempFile createTempFile();

// A date and time as zip records store them, in local time:
// date = (year - 1980) << 9 | month << 5 | day, time = hour << 11 | minute << 5 | seconds / 2.
struct DosDateTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

struct LocalTime {
    int year, month, day, hour, minute, second;
};

// The calendar fields of a DOS date and time; a zero or impossible one (month 0, 30 February,
// 24 hours, 60 seconds ...) gives 1 January 1980, 00:00:00.
constexpr LocalTime localTimeOf(DosDateTime when)
{
    const LocalTime t{1980 + (when.date >> 9), (when.date >> 5) & 0xF, when.date & 0x1F,
                      when.time >> 11,         (when.time >> 5) & 0x3F, (when.time & 0x1F) * 2};
    const bool leap = t.year % 4 == 0 && (t.year % 100 != 0 || t.year % 400 == 0);
    constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool valid = t.month >= 1 && t.month <= 12 && t.day >= 1 &&
                       t.day <= monthDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0) && t.hour <= 23 &&
                       t.minute <= 59 && t.second <= 59;
    return valid ? t : LocalTime{1980, 1, 1, 0, 0, 0};
}

// One open file. Every failure throws SystemError with the system's text.
class File {
public:
    // Opens an existing file for reading, mostly front to back. On Windows other processes may
    // read it meanwhile but not write it; Linux has no such share modes.
    static File openForReading(const NativeString& path);
    // Creates the file, or truncates it when it exists, for writing; on Windows no other handle
    // may open it while this one is open. On Linux a file created here gets unixMode less the
    // umask, and an existing file keeps its own mode; Windows has no such modes. Linux overwrites an existing file in place instead and cuts it at
    // the end of what was written in endHere(), close() or, on a failure path, the destructor:
    // the file ends up as a truncated one would, without every block of an existing copy being
    // freed and allocated again, which costs more than the extraction itself on some file
    // systems (ext4 mounted with discard).
    static File createForWriting(const NativeString& path, std::uint32_t unixMode = 0666);

    File(File&&) noexcept = default;
    File& operator=(File&&) = delete;
    ~File();

    // A second owner of this same open file (dup on Linux, DuplicateHandle on Windows), which
    // keeps it open on its own; they share the position that write() moves.
    File duplicate() const;

    std::uint64_t size() const;
    // Reads up to buffer.size() bytes at offset; fewer only where the file ends.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    // Writes all of data after what was written before.
    void write(std::span<const std::uint8_t> data);
    // Makes the file end where writing ended. Before setLastWriteTime: a cut changes the time.
    void endHere();
    // Sets the last-write time to a DOS date and time taken as local time (see localTimeOf).
    // Returns false when the system refuses; the file is unchanged then.
    bool setLastWriteTime(DosDateTime when) noexcept;
    // Closes the file now, so that a failure only the close reveals is reported.
    void close();

private:
    friend struct TempFile;
    friend TempFile createTempFile();
    explicit File(UniqueHandle handle) : handle_(std::move(handle)) {}

    UniqueHandle handle_;
    std::uint64_t written_ = 0;
    bool cutPending_ = false; // whether the file may still hold old bytes after written_
};

} // namespace Tavro::Updater::Core
