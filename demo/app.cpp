// The demo's sample application: built once as version 1.0 (installed) and once as 2.0 (in the
// update archive). Each start appends a line to app.log beside the executable, then the program
// waits, as a running application would, until it is ended.
#include <chrono>
#include <fstream>
#include <limits.h>
#include <string>
#include <thread>
#include <unistd.h>

#ifndef APP_VERSION
#define APP_VERSION "0.0"
#endif

int main()
{
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return 1;
    std::string folder(exe, static_cast<size_t>(length));
    folder.erase(folder.rfind('/'));
    std::ofstream(folder + "/app.log", std::ios::app)
        << "version " APP_VERSION " started, process " << ::getpid() << "\n";
    std::this_thread::sleep_for(std::chrono::minutes(10));
    return 0;
}
