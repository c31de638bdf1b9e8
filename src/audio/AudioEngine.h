#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/ExpressionMode.h"
#include "audio/FrequencyBands.h"
#include "audio/Random.h"
#include "webaudio/WebAudio.h"

namespace lido {

// Owns the application's audio context, the master chain every voice feeds
// (master gain → dry and reverb sends → compressor → analyser → output), and
// the expression state the instruments read. Constructed without audio
// objects; `init` builds them once, when the user starts audio.
class AudioEngine {
public:
    using ContextFactory = std::function<std::unique_ptr<wa::BaseAudioContext>()>;

    explicit AudioEngine(ContextFactory makeContext);

    // Creates the context and the master chain. False, with nothing built,
    // when the context cannot be created.
    bool init();

    void setExpression(double value);
    double getExpression() const { return expression; }
    // Told every expression written, clamped, before the sound follows it
    // (MIDI and OSC out send it from here, wherever it was set).
    std::function<void(double expression)> expressionWatcher;
    // Ignores any id other than the six mode ids.
    void setExpressionMode(std::string_view modeId);
    void setVolume(double percent);
    void setReverb(double percent);
    void setBrightness(double percent);

    // 1024 bins; empty before init.
    std::vector<uint8_t> getFrequencyData();
    // 2048 samples; empty before init.
    std::vector<uint8_t> getTimeDomainData();
    FrequencyBands getFrequencyBands();

    std::unique_ptr<wa::BaseAudioContext> ctx;
    std::shared_ptr<wa::GainNode> masterGain;
    std::shared_ptr<wa::GainNode> dryGain;
    std::shared_ptr<wa::GainNode> reverbGain;
    std::shared_ptr<wa::ConvolverNode> reverb;
    std::shared_ptr<wa::DynamicsCompressorNode> compressor;
    std::shared_ptr<wa::AnalyserNode> analyser;

    double expression = 0;
    ExpressionMode expressionMode = ExpressionMode::Pitch;
    double brightness = 0.5;
    // Degrees, as last received from the lid sensor bridge.
    std::optional<double> lastLidAngle;
    bool started = false;

private:
    void createReverb();

    ContextFactory makeContext_;
    Random noise_;
};

}  // namespace lido
