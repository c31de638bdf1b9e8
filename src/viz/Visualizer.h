#pragma once

#include "audio/FrequencyBands.h"
#include "audio/Random.h"
#include "viz/AnalyserSource.h"
#include "viz/ParticleField.h"
#include "viz/VizColours.h"

#include <cstdint>
#include <string>

class QImage;

namespace lido::viz {

// Paints one of three views of the sound leaving the audio engine, one frame
// per call to `render`, onto an image that keeps its pixels between frames:
// `cymatics` (particles gathering on the nodal lines of a Chladni plate),
// `waveform` (the signal and its mirror image) or `spectrum` (the lowest
// 128 bins as bars). Colours come from the theme at every frame.
class Visualizer {
public:
    static constexpr int kInitialParticleCount = 15000;
    // Far above the slider's 30000; a larger request is held to it.
    static constexpr int kMaxParticleCount = 1000000;
    static constexpr uint64_t kDefaultSeed = 0x5EEDC0DEull;

    Visualizer(AnalyserSource& analyser, ThemeVariables theme, uint64_t seed = kDefaultSeed);

    // Draws one frame into the image (any size; 32-bit formats are drawn in
    // place, others converted to premultiplied ARGB first).
    void render(QImage& image);

    // Stored as given, in effect from the next frame; particles stay put.
    void setMode(std::string value) { mode = std::move(value); }
    void setShape(std::string value) { shape = std::move(value); }
    void setSpeed(double value) { speed = value; }
    void setTrailAlpha(double value) { trailAlpha = value; }
    void setM(double value) { m = value; }
    void setN(double value) { n = value; }
    // Reseeds every particle, also when the count is unchanged. A negative
    // count gives no particles.
    void setParticleCount(int count);

    int particleCount() const { return particles_.size(); }
    ParticleField& particles() { return particles_; }
    const ParticleField& particles() const { return particles_; }

    std::string mode = "cymatics";  // cymatics, waveform or spectrum; anything else draws nothing
    std::string shape = "circle";   // circle; anything else is a square
    double m = 3;
    double n = 5;
    double speed = 0.008;      // plate units per frame
    double trailAlpha = 0.15;  // opacity of the wash over the cymatics view

private:
    void updateParticles(const FrequencyBands& bands);
    void drawCymatics(QImage& image, const FrequencyBands& bands, const VizColours& colours);
    void drawWaveform(QImage& image, const VizColours& colours);
    void drawSpectrum(QImage& image, const VizColours& colours);

    AnalyserSource& analyser_;
    ThemeVariables theme_;
    Random random_;
    ParticleField particles_;
};

}  // namespace lido::viz
