// Reading processes from a Linux /proc file system mounted at a given folder, so that tests can
// hand it a made-up one.
#pragma once

#include "Processes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tavro::Updater::Core {

// The fields of /proc/PID/stat that the process services use.
struct ProcStat {
    char state = 0;              // field 3: 'R', 'S', 'Z' (zombie), 'X' (dead), ...
    ProcessId parentId = 0;      // field 4
    std::uint32_t threadCount = 0; // field 20
    ProcessStartTime startTime = 0; // field 22, clock ticks since boot
};

// Parses the text of a stat file. The command name (field 2) may hold spaces and parentheses,
// so the fields are counted from the last ')'. Empty when the text is not a stat line.
std::optional<ProcStat> parseProcStat(std::string_view text);

class ProcFs {
public:
    explicit ProcFs(std::string root = "/proc");

    // The numeric entries of the root, in directory order. Throws SystemError when the folder
    // cannot be read.
    std::vector<ProcessId> processIds() const;
    // Empty when the process is gone; throws SystemError on any other failure and when the file
    // is not a stat line.
    std::optional<ProcStat> stat(ProcessId id) const;
    // The target of the exe link, whatever its length. Throws SystemError when it cannot be read
    // (kernel threads and zombies have none).
    std::string exePath(ProcessId id) const;

private:
    std::string processFile(ProcessId id, const char* name) const;
    std::string root_;
};

} // namespace Tavro::Updater::Core
