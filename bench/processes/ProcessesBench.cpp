// Times closeProcess with a path that matches nothing on a machine with a few hundred more
// processes, side by side with pgrep and pkill scanning the same processes for a command line
// that matches nothing. Run by hand:
//
//   build/bench/processes/processes_bench [SLEEPERS=300] [ROUNDS=20]
//
// It starts the sleepers from a copy of itself at a temporary path, prints the time of one call
// and per process for each tool, and the ratio of closeProcess to each peer; then ends them.
#include "CloseProcess.h"
#include "Processes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    return pid;
}

void runToEnd(const std::vector<std::string>& args)
{
    int status = 0;
    ::waitpid(spawn(args), &status, 0);
}

// The median time of one run of work, in microseconds.
double medianMicroseconds(int rounds, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
        return 0;
    }
    const int sleepers = argc > 1 ? std::atoi(argv[1]) : 300;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;

    const fs::path folder = fs::temp_directory_path() / ("tavro-processes-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path sleeper = folder / "sleeper";
    fs::copy_file(fs::read_symlink("/proc/self/exe"), sleeper);
    const std::string nothing = (folder / "nothing").string();

    std::vector<pid_t> started;
    for (int i = 0; i < sleepers; ++i)
        started.push_back(spawn({sleeper.string(), "--sleep", "600"}));
    // Started once each one's executable link names the copy.
    for (const pid_t pid : started) {
        const fs::path exe = "/proc/" + std::to_string(pid) + "/exe";
        std::error_code error;
        while (fs::read_symlink(exe, error) != sleeper)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::size_t processes = Tavro::Updater::Core::takeProcessSnapshot().size();

    struct Tool {
        const char* name;
        std::function<void()> run;
    };
    const Tool tools[] = {
        {"closeProcess", [&] { Tavro::Updater::Core::closeProcess(nothing); }},
        {"pgrep -f -x", [&] { runToEnd({"pgrep", "-f", "-x", nothing}); }},
        {"pkill -KILL -f -x", [&] { runToEnd({"pkill", "-KILL", "-f", "-x", nothing}); }},
    };
    std::printf("%zu processes on the machine, %d of them sleepers; median of %d rounds\n", processes, sleepers, rounds);
    std::vector<double> times;
    for (const Tool& tool : tools) {
        times.push_back(medianMicroseconds(rounds, tool.run));
        std::printf("%-20s %10.0f us per call %8.2f us per process\n", tool.name, times.back(), times.back() / processes);
    }
    for (std::size_t i = 1; i < times.size(); ++i)
        std::printf("closeProcess / %-18s %6.2f\n", tools[i].name, times[0] / times[i]);

    for (const pid_t pid : started) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(folder);
    return 0;
}
