// render-graph [--bench] FILE.json OUT.wav
// Renders a graph file offline and writes the destination's output as a
// 32-bit float WAV, with OUT.probes.json when the graph asks for probes.
// Every failure, running out of memory included, is one line and exit 1.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <exception>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "GraphFile.h"
#include "Wav.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: render-graph [--bench] FILE.json OUT.wav\nlimits: %s\n",
                 lido::describeLimits(lido::GraphLimits{}).c_str());
    return 2;
}

std::string probesPath(const std::string& wavPath) {
    const std::string ext = ".wav";
    std::string base = wavPath;
    if (base.size() > ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0)
        base.resize(base.size() - ext.size());
    return base + ".probes.json";
}

// CPU time of this thread: on a machine shared with other work it counts
// only the time the render actually ran, where the wall clock counts waiting.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

}  // namespace

int render(int argc, char** argv) {
    bool bench = false;
    std::string in, out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bench") bench = true;
        else if (a.size() > 1 && a[0] == '-') return usage();
        else if (in.empty()) in = a;
        else if (out.empty()) out = a;
        else return usage();
    }
    if (in.empty() || out.empty()) return usage();

    lido::Graph graph;
    std::string error;
    if (!lido::loadGraphFile(in, graph, &error)) {
        std::fprintf(stderr, "render-graph: %s\n", error.c_str());
        return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = threadCpuSeconds();
    auto rendered = graph.context->startRendering();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpuSeconds = threadCpuSeconds() - cpu0;

    std::vector<const float*> channels;
    for (int c = 0; c < rendered->numberOfChannels(); ++c) channels.push_back(rendered->getChannelData(c));
    if (!lido::writeWav(out, static_cast<int>(graph.context->sampleRate()), channels, rendered->length(), &error)) {
        std::fprintf(stderr, "render-graph: %s\n", error.c_str());
        return 1;
    }
    if (!graph.probes.empty()) {
        nlohmann::json probes;
        if (!lido::readProbes(graph, probes, &error)) {
            std::fprintf(stderr, "render-graph: %s\n", error.c_str());
            return 1;
        }
        std::ofstream p(probesPath(out));
        p << probes.dump();
        if (!p) {
            std::fprintf(stderr, "render-graph: cannot write %s\n", probesPath(out).c_str());
            return 1;
        }
    }
    if (bench) {
        const double audio = double(graph.frames) / graph.context->sampleRate();
        std::printf("render_seconds: %.6f\n", seconds);
        std::printf("realtime_x: %.2f\n", audio / seconds);
        std::printf("cpu_seconds: %.6f\n", cpuSeconds);
        std::printf("cpu_realtime_x: %.2f\n", audio / cpuSeconds);
    }
    return 0;
}

int main(int argc, char** argv) {
    try {
        return render(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "render-graph: not enough memory for this graph\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "render-graph: %s\n", e.what());
    }
    return 1;
}
