// Time of one cymatics frame (particle step and drawing) on a 900 × 600
// image, at 5000, 15000 and 30000 particles: the median of 200 frames after
// a warm-up, printed as "viz.frame_ms.<count>: <ms> ms"; and the same plate
// on a screen at twice the pixels each way (an 1800 × 1200 image at a device
// pixel ratio of 2), "viz.frame_ms.<count>.ratio2".
#include "ui/StyleVariables.h"
#include "viz/Visualizer.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// A held chord: steady levels in all three bands, so the pattern is morphed
// and every particle is shaken.
class SteadySound final : public lido::viz::AnalyserSource {
public:
    lido::FrequencyBands frequencyBands() override { return {0.4, 0.3, 0.2}; }
    std::vector<uint8_t> timeDomainData() override { return std::vector<uint8_t>(2048, 128); }
    std::vector<uint8_t> frequencyData() override { return std::vector<uint8_t>(1024, 60); }
};

double medianFrameMs(int particleCount, int ratio = 1)
{
    constexpr int kWarmUpFrames = 50;
    constexpr int kTimedFrames = 200;

    SteadySound sound;
    const lido::ui::StyleVariables theme = lido::ui::StyleVariables::defaults();
    lido::viz::Visualizer visualizer(sound, [&theme](const QString& name) { return theme.get(name); });
    visualizer.setParticleCount(particleCount);
    QImage image(900 * ratio, 600 * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);

    for (int i = 0; i < kWarmUpFrames; ++i)
        visualizer.render(image);
    std::vector<double> frameMs;
    frameMs.reserve(kTimedFrames);
    for (int i = 0; i < kTimedFrames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        visualizer.render(image);
        const auto end = std::chrono::steady_clock::now();
        frameMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::nth_element(frameMs.begin(), frameMs.begin() + kTimedFrames / 2, frameMs.end());
    return frameMs[kTimedFrames / 2];
}

}  // namespace

int main()
{
    for (int count : {5000, 15000, 30000})
        std::printf("viz.frame_ms.%d: %.3f ms\n", count, medianFrameMs(count));
    std::printf("viz.frame_ms.15000.ratio2: %.3f ms\n", medianFrameMs(15000, 2));
    return 0;
}
