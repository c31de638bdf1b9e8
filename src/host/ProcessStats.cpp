#include "host/ProcessStats.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef __linux__
#include <time.h>
#include <unistd.h>
#endif

namespace lido {
namespace {

// The fields of a /proc .../stat line from field 3 on: the command name,
// field 2, is in parentheses and may hold spaces or parentheses itself, so
// fields are counted from the last ')'. Empty when it cannot be read.
std::vector<std::string> statFields(const std::string& path) {
    std::ifstream file(path);
    std::string stat;
    std::getline(file, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream in(stat.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

// Field `n` (counted as in proc(5)) of a line read by statFields.
const std::string* statField(const std::vector<std::string>& fields, size_t n) {
    return n >= 3 && n - 3 < fields.size() ? &fields[n - 3] : nullptr;
}

}  // namespace

double msSinceProcessStart() {
#ifdef __linux__
    // The start time is field 22, in clock ticks since boot.
    const std::vector<std::string> fields = statFields("/proc/self/stat");
    const std::string* start = statField(fields, 22);
    if (!start) return -1;
    const double ticks = std::stod(*start);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec boot{};
    if (ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return -1;
    const double nowMs = static_cast<double>(boot.tv_sec) * 1e3 + static_cast<double>(boot.tv_nsec) / 1e6;
    return nowMs - ticks * 1e3 / static_cast<double>(ticksPerSecond);
#else
    return -1;
#endif
}

long threadPageFaults(long tid) {
    if (tid <= 0) return -1;
    // Minor faults are field 10, major ones field 12.
    const std::vector<std::string> fields = statFields("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string* minor = statField(fields, 10);
    const std::string* major = statField(fields, 12);
    return minor && major ? std::atol(minor->c_str()) + std::atol(major->c_str()) : -1;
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
