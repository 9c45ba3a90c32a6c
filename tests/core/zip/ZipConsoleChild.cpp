// Test helper: a child process that writes console lines, so that a test can hand it a closed,
// broken or full standard output and watch it survive.
//   zip_console_child extract <archive> <folder>   extraction with the console writer
//   zip_console_child lines <threads> <count> <length>   lines from several threads at once
// Exit code 0, or 3 with the failure's message on standard error when the writer threw.
// Arguments are ASCII paths and numbers made by the test.
#include "ConsoleLines.h"
#include "ExtractZipFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

using namespace Tavro::Updater::Core;

namespace {

// Line i of thread t: "t<t> i<i> " padded with one letter per thread to the given length.
std::string lineOf(int t, int i, std::size_t length)
{
    char head[32];
    std::snprintf(head, sizeof head, "t%d i%d ", t, i);
    std::string line = head;
    line.resize(std::max(length, line.size()), static_cast<char>('a' + t % 26));
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "extract" && argc == 4) {
            extractZipFile(fromUtf8(argv[2]), fromUtf8(argv[3]));
            return 0;
        }
        if (mode == "lines" && argc == 5) {
            const int threads = std::atoi(argv[2]);
            const int count = std::atoi(argv[3]);
            const std::size_t length = static_cast<std::size_t>(std::atoi(argv[4]));
            std::vector<std::thread> writers;
            std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));
            for (int t = 0; t < threads; ++t)
                writers.emplace_back([&, t] {
                    try {
                        for (int i = 0; i < count; ++i)
                            writeConsoleLine(lineOf(t, i, length));
                    } catch (...) {
                        failures[static_cast<std::size_t>(t)] = std::current_exception();
                    }
                });
            for (std::thread& w : writers)
                w.join();
            for (const std::exception_ptr& f : failures)
                if (f)
                    std::rethrow_exception(f);
            return 0;
        }
        std::fprintf(stderr, "usage: zip_console_child extract <archive> <folder> | lines <threads> <count> <length>\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
}
