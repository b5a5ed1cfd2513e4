#pragma once

// What /proc says about another process, for the benchmarks that run the program itself.
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace lumenveil::bench {

// User plus system CPU time of a process, in seconds.
inline double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stol(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Its CPU over that many quiet seconds, in percent of a core.
inline double cpuPercentOver(pid_t pid, int seconds) {
    const double before = cpuSeconds(pid);
    ::sleep(static_cast<unsigned>(seconds));
    return (cpuSeconds(pid) - before) / seconds * 100.0;
}

// Its resident memory in kilobytes; 0 when it cannot be read.
inline long residentKilobytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

} // namespace lumenveil::bench
