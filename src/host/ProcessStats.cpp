#include "host/ProcessStats.h"

#include <fstream>
#include <sstream>
#include <string>

#ifdef __linux__
#include <time.h>
#include <unistd.h>
#endif

namespace lido {

double msSinceProcessStart() {
#ifdef __linux__
    std::ifstream file("/proc/self/stat");
    std::string stat;
    std::getline(file, stat);
    // The command name, field 2, is in parentheses and may hold spaces or
    // parentheses itself; fields are counted from the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The start time is field 22; field 3 is the first after the name.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    if (!fields) return -1;
    const double ticks = std::stod(field);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec boot{};
    if (ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return -1;
    const double nowMs = static_cast<double>(boot.tv_sec) * 1e3 + static_cast<double>(boot.tv_nsec) / 1e6;
    return nowMs - ticks * 1e3 / static_cast<double>(ticksPerSecond);
#else
    return -1;
#endif
}

double residentMemoryMb() {
    std::ifstream file("/proc/self/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VmRSS:", 0) != 0) continue;
        std::istringstream fields(line.substr(6));
        double kb = -1;
        fields >> kb;
        return fields ? kb / 1024.0 : -1;
    }
    return -1;
}

double hostStealMs() {
    std::ifstream file("/proc/stat");
    std::string label;
    // cpu user nice system idle iowait irq softirq steal ...
    double fields[8] = {};
    if (!(file >> label) || label != "cpu") return -1;
    for (double& f : fields)
        if (!(file >> f)) return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? fields[7] * 1000.0 / double(ticks) : -1;
}

}  // namespace lido
