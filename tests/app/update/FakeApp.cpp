// A stand-in for the application being updated: records each start in started.log beside its own
// executable (its process id and the text of version.txt there), then sleeps until it is killed.
#include <cstdio>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <unistd.h>

int main()
{
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return 1;
    std::string folder(exe, static_cast<size_t>(length));
    folder.erase(folder.rfind('/'));

    std::string version = "-";
    if (FILE* file = std::fopen((folder + "/version.txt").c_str(), "r")) {
        char buffer[64] = {};
        if (std::fgets(buffer, sizeof buffer, file)) {
            version = buffer;
            while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
                version.pop_back();
        }
        std::fclose(file);
    }
    const std::string line = std::to_string(::getpid()) + " " + version + "\n";
    const int log = ::open((folder + "/started.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log < 0 || ::write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return 1;
    ::close(log);

    // Long enough for any test; a forgotten instance still goes away by itself.
    ::sleep(120);
    return 0;
}
