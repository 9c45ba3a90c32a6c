// Linux: /proc/self/cmdline, NUL-separated bytes, kept as they are.
#include "CommandLine.h"

#include <fstream>
#include <iterator>

namespace Tavro::Updater {

Arguments processArguments()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    if (!file)
        return {};
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Every argument, the last one too, ends with a NUL; an empty argument is two NULs in a row.
    Arguments arguments;
    std::size_t start = 0;
    for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
        arguments.emplace_back(all, start, end - start);
    if (start < all.size()) // a last argument without its NUL
        arguments.emplace_back(all, start);
    return arguments;
}

} // namespace Tavro::Updater
