// Benchmark program: extracts one archive into one folder with the updater's own extraction
// body, the way the update does, and prints its lines. Timed by extract_bench.py.
#include "ExtractZipFile.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: extract_bench <archive.zip> <folder>\n");
        return 2;
    }
    try {
        using namespace Tavro::Updater::Core;
        extractZipFile(fromUtf8(argv[1]), fromUtf8(argv[2]));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
