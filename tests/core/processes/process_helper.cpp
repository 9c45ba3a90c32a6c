// The program that the process tests copy to paths of their own and start in trees.
//
//   process_helper REPORT_FOLDER LIFETIME_SECONDS ACTION...
//
// It first leaves an empty file named after its process id in REPORT_FOLDER, then does ACTION:
//   sleep                   nothing more
//   exit                    exits at once
//   exit-later GATE MS      exits MS milliseconds after the file GATE has appeared
//   spawn COUNT EXE ACTION  starts COUNT processes EXE REPORT_FOLDER LIFETIME_SECONDS ACTION
//   close PATH              calls closeProcess(PATH)
//   close-absent            calls closeProcess with no path
// and then sleeps until LIFETIME_SECONDS have passed, so that nothing outlives a failed test for
// long. After a close it leaves a file "result" holding "ok" or "error: " and the failure.
#include "CloseProcess.h"
#include "TestProcesses.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace Tavro::Updater;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& file, const std::string& text)
{
    // Written aside and renamed, so that a reader never sees half of it.
    const fs::path aside = file.string() + ".part";
    std::ofstream(aside, std::ios::binary) << text;
    fs::rename(aside, file);
}

std::string closeAndTell(const std::optional<Core::NativeString>& path)
{
    try {
        Core::closeProcess(path);
        return "ok";
    } catch (const std::exception& failure) {
        return std::string("error: ") + failure.what();
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<Core::NativeString> args = Tests::commandLineArguments(argc, argv);
    if (args.size() < 4)
        return 2;
    const fs::path reportFolder = args[1];
    const auto lifetime = std::chrono::seconds(std::stoi(Core::toUtf8(args[2])));
    writeFile(reportFolder / std::to_string(Tests::currentProcessId()), "");

    const std::string action = Core::toUtf8(args[3]);
    if (action == "exit")
        return 0;
    if (action == "exit-later" && args.size() == 6) {
        const fs::path gate = args[4];
        for (auto end = std::chrono::steady_clock::now() + lifetime; !fs::exists(gate);) {
            if (std::chrono::steady_clock::now() > end)
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(Core::toUtf8(args[5]))));
        return 0;
    }
    if (action == "spawn" && args.size() >= 7) {
        const int count = std::stoi(Core::toUtf8(args[4]));
        std::vector<Core::NativeString> childArgs{args[1], args[2]};
        childArgs.insert(childArgs.end(), args.begin() + 6, args.end());
        for (int i = 0; i < count; ++i)
            Tests::startProcess(args[5], childArgs);
    } else if (action == "close" && args.size() == 5) {
        writeFile(reportFolder / "result", closeAndTell(args[4]));
    } else if (action == "close-absent") {
        writeFile(reportFolder / "result", closeAndTell(std::nullopt));
    } else if (action != "sleep") {
        return 2;
    }
    std::this_thread::sleep_for(lifetime);
    return 0;
}
