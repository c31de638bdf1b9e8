// What a user of a laptop notices of a program's window, measured from
// outside the program on the X server named by $DISPLAY:
//
//   window-bench startup RUNS EMPTY_PROGRAM -- PROGRAM [ARGS...]
//     Starts the empty yardstick window and the program by turns, RUNS
//     times each, and times each from exec to its first viewable top-level
//     window (polled every 5 ms); 1 s later it reads the resident memory.
//     Prints the best time and the smallest memory of each and the program's
//     figures beside the yardstick's:
//       startup.empty_window_ms, startup.window_ms, startup.vs_empty_window,
//       memory.empty_window_mb, memory.window_mb, memory.over_empty_window_mb
//
//   window-bench idle SECONDS SETTLE_MS EMPTY_PROGRAM -- PROGRAM [ARGS...]
//     Starts the program (its environment may carry an automation script
//     that starts audio), waits SETTLE_MS after its window shows, then
//     measures its CPU time (every thread, user and system) over SECONDS of
//     wall time with the window shown, and again with the window unmapped
//     as a window manager does on minimising. Prints
//       idle.cpu_percent, idle.wakeups_per_s, hidden.cpu_percent,
//       hidden.wakeups_per_s
//     (wake-ups: the context switches of all the program's threads), and
//     its resident memory at the end of the shown stretch beside the empty
//     window's: memory.idle_mb, memory.idle_over_empty_window_mb.
//
// Shares are of one core. Times are wall clock, so they are best run on a
// quiet machine; the CPU shares hold up better when it is not.
#include <xcb/xcb.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollPeriod = std::chrono::milliseconds(5);
constexpr auto kWindowTimeout = std::chrono::seconds(30);
constexpr auto kSettleForMemory = std::chrono::seconds(1);

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// One started program; ended (and reaped) when it goes out of scope.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv)
    {
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            std::fprintf(stderr, "window-bench: cannot run %s: %s\n", args[0], std::strerror(errno));
            _exit(127);
        }
    }
    ~Child()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
    Clock::time_point started_;
};

class XServer {
public:
    XServer()
    {
        conn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        const char name[] = "_NET_WM_PID";
        auto* reply = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, sizeof name - 1, name), nullptr);
        if (reply) {
            pidAtom_ = reply->atom;
            std::free(reply);
        }
    }
    ~XServer() { xcb_disconnect(conn_); }

    bool ok() const { return !xcb_connection_has_error(conn_) && pidAtom_ != XCB_ATOM_NONE; }

    // A viewable top-level window of the process, if it has one yet.
    std::optional<xcb_window_t> viewableWindowOf(pid_t pid)
    {
        auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr);
        if (!tree)
            return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        std::vector<xcb_get_property_cookie_t> pids(count);
        std::vector<xcb_get_window_attributes_cookie_t> attributes(count);
        for (int i = 0; i < count; ++i) {
            pids[i] = xcb_get_property(conn_, 0, children[i], pidAtom_, XCB_ATOM_CARDINAL, 0, 1);
            attributes[i] = xcb_get_window_attributes(conn_, children[i]);
        }
        std::optional<xcb_window_t> found;
        for (int i = 0; i < count; ++i) {
            auto* property = xcb_get_property_reply(conn_, pids[i], nullptr);
            auto* attrs = xcb_get_window_attributes_reply(conn_, attributes[i], nullptr);
            const bool ours = property && xcb_get_property_value_length(property) == 4
                && *static_cast<const uint32_t*>(xcb_get_property_value(property)) == uint32_t(pid);
            if (!found && ours && attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE)
                found = children[i];
            std::free(property);
            std::free(attrs);
        }
        std::free(tree);
        return found;
    }

    void unmap(xcb_window_t window)
    {
        xcb_unmap_window(conn_, window);
        xcb_flush(conn_);
    }

private:
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
};

struct Shown {
    xcb_window_t window = 0;
    double ms = 0;  // from exec
};

std::optional<Shown> waitForWindow(XServer& x, const Child& child)
{
    const auto deadline = child.started() + kWindowTimeout;
    while (Clock::now() < deadline) {
        if (const auto window = x.viewableWindowOf(child.pid()))
            return Shown{*window, msBetween(child.started(), Clock::now())};
        if (!child.running())
            return std::nullopt;
        std::this_thread::sleep_for(kPollPeriod);
    }
    return std::nullopt;
}

std::string procPath(pid_t pid, const char* file) { return "/proc/" + std::to_string(pid) + "/" + file; }

// A "Name:  value kB" line of /proc/PID/status, in MiB.
double statusMb(pid_t pid, const char* field)
{
    std::ifstream status(procPath(pid, "status"));
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atof(line.c_str() + prefix.size()) / 1024.0;
    return -1;
}

// User and system time of the whole process, every thread, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream file(procPath(pid, "stat"));
    std::string stat;
    std::getline(file, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    // Field 3 is the first after the name; utime is field 14, stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::atof(field.c_str());
        if (i == 15)
            stime = std::atof(field.c_str());
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    return fields && ticks > 0 ? (utime + stime) / double(ticks) : -1;
}

// Context switches of the threads alive now: each is a wake-up or a
// preemption.
long contextSwitches(pid_t pid)
{
    long total = 0;
    DIR* tasks = opendir(procPath(pid, "task").c_str());
    if (!tasks)
        return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream status(procPath(pid, "task/") + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.c_str() + line.find(':') + 1);
    }
    closedir(tasks);
    return total;
}

struct Usage {
    double cpuPercent = -1;
    double wakeupsPerSecond = -1;
};

Usage measureUsage(pid_t pid, double seconds)
{
    const double cpuBefore = cpuSeconds(pid);
    const long switchesBefore = contextSwitches(pid);
    const auto began = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = msBetween(began, Clock::now()) / 1000.0;
    const double cpuAfter = cpuSeconds(pid);
    const long switchesAfter = contextSwitches(pid);
    Usage usage;
    if (cpuBefore >= 0 && cpuAfter >= 0)
        usage.cpuPercent = (cpuAfter - cpuBefore) / wall * 100.0;
    if (switchesBefore >= 0 && switchesAfter >= 0)
        usage.wakeupsPerSecond = double(switchesAfter - switchesBefore) / wall;
    return usage;
}

struct Sample {
    double ms = 0;
    double rssMb = 0;
};

std::optional<Sample> startOnce(XServer& x, const std::vector<std::string>& argv)
{
    Child child(argv);
    const auto shown = waitForWindow(x, child);
    if (!shown)
        return std::nullopt;
    std::this_thread::sleep_for(kSettleForMemory);
    if (!child.running())
        return std::nullopt;
    return Sample{shown->ms, statusMb(child.pid(), "VmRSS")};
}

int startup(XServer& x, int runs, const std::vector<std::string>& empty, const std::vector<std::string>& program)
{
    std::optional<Sample> bestEmpty, bestProgram;
    auto keepBest = [](std::optional<Sample>& best, const Sample& s) {
        if (!best)
            best = s;
        best->ms = std::min(best->ms, s.ms);
        best->rssMb = std::min(best->rssMb, s.rssMb);
    };
    // By turns, so both see the machine in the same state.
    for (int run = 0; run < runs; ++run) {
        const auto e = startOnce(x, empty);
        const auto p = startOnce(x, program);
        if (!e || !p) {
            std::fprintf(stderr, "window-bench: %s showed no window\n", (!e ? empty : program)[0].c_str());
            return 1;
        }
        std::fprintf(stderr, "run %d: empty %.1f ms %.1f MB, program %.1f ms %.1f MB\n", run + 1, e->ms, e->rssMb,
                     p->ms, p->rssMb);
        keepBest(bestEmpty, *e);
        keepBest(bestProgram, *p);
    }
    std::printf("startup.empty_window_ms: %.1f ms\n", bestEmpty->ms);
    std::printf("startup.window_ms: %.1f ms\n", bestProgram->ms);
    std::printf("startup.vs_empty_window: %.2f x\n", bestProgram->ms / bestEmpty->ms);
    std::printf("memory.empty_window_mb: %.1f MB\n", bestEmpty->rssMb);
    std::printf("memory.window_mb: %.1f MB\n", bestProgram->rssMb);
    std::printf("memory.over_empty_window_mb: %.1f MB\n", bestProgram->rssMb - bestEmpty->rssMb);
    return 0;
}

int idle(XServer& x, double seconds, double settleMs, const std::vector<std::string>& empty,
         const std::vector<std::string>& program)
{
    const auto emptySample = startOnce(x, empty);
    if (!emptySample) {
        std::fprintf(stderr, "window-bench: %s showed no window\n", empty[0].c_str());
        return 1;
    }
    Child child(program);
    const auto shown = waitForWindow(x, child);
    if (!shown) {
        std::fprintf(stderr, "window-bench: %s showed no window\n", program[0].c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(settleMs));
    const Usage open = measureUsage(child.pid(), seconds);
    const double idleMb = statusMb(child.pid(), "VmRSS");
    x.unmap(shown->window);
    // Let the program see that it is gone from the screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Usage hidden = measureUsage(child.pid(), seconds);
    if (!child.running()) {
        std::fprintf(stderr, "window-bench: %s ended during the measurement\n", program[0].c_str());
        return 1;
    }
    std::printf("idle.cpu_percent: %.1f %%\n", open.cpuPercent);
    std::printf("idle.wakeups_per_s: %.0f\n", open.wakeupsPerSecond);
    std::printf("hidden.cpu_percent: %.1f %%\n", hidden.cpuPercent);
    std::printf("hidden.wakeups_per_s: %.0f\n", hidden.wakeupsPerSecond);
    std::printf("memory.idle_mb: %.1f MB\n", idleMb);
    std::printf("memory.idle_over_empty_window_mb: %.1f MB\n", idleMb - emptySample->rssMb);
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: window-bench startup RUNS EMPTY_PROGRAM -- PROGRAM [ARGS...]\n"
                 "       window-bench idle SECONDS SETTLE_MS EMPTY_PROGRAM -- PROGRAM [ARGS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    XServer x;
    if (!x.ok()) {
        std::fprintf(stderr, "window-bench: no X server at DISPLAY=%s\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    // EMPTY_PROGRAM [ARGS...] -- PROGRAM [ARGS...], from argv[first] on.
    auto split = [&](int first, std::vector<std::string>& empty, std::vector<std::string>& program) {
        int i = first;
        for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
            empty.emplace_back(argv[i]);
        for (++i; i < argc; ++i)
            program.emplace_back(argv[i]);
        return !empty.empty() && !program.empty();
    };
    std::vector<std::string> empty, program;
    if (mode == "startup" && argc >= 6) {
        const int runs = std::atoi(argv[2]);
        if (runs < 1 || !split(3, empty, program))
            return usage();
        return startup(x, runs, empty, program);
    }
    if (mode == "idle" && argc >= 7) {
        const double seconds = std::atof(argv[2]);
        const double settleMs = std::atof(argv[3]);
        if (!(seconds > 0) || !(settleMs >= 0) || !split(4, empty, program))
            return usage();
        return idle(x, seconds, settleMs, empty, program);
    }
    return usage();
}
