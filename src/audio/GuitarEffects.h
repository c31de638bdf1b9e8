#pragma once

#include <memory>
#include <string_view>

#include "webaudio/WebAudio.h"

namespace lido {

// The guitar's amp and effects: pre-gain → wave shaper → tone filter →
// post-gain → cabinet (high-pass, low-pass, mid peak), and from the cabinet
// a modulated chorus delay and a filtered feedback echo, both added on top of
// the dry signal at `output`. Every guitar owns one; its state is nothing but
// the values of its node parameters.
class GuitarEffects {
public:
    // Builds the chain on ctx with its starting settings and starts the
    // chorus oscillator. The owner connects `output` and selects an amp.
    explicit GuitarEffects(wa::BaseAudioContext& ctx);
    // Disposes the chain if that has not happened yet.
    ~GuitarEffects();
    GuitarEffects(const GuitarEffects&) = delete;
    GuitarEffects& operator=(const GuitarEffects&) = delete;

    // "clean", "crunch", "overdrive", "highgain", "fuzz"; anything else is
    // ignored.
    void setAmp(std::string_view model);
    // 0 to 100: pre-gain, curve and post-gain, as an amp model sets them.
    void setDrive(double percent);
    // 0 to 100: the tone filter's frequency, 1000 to 10000 Hz.
    void setTone(double percent);
    // "off" (fades out, keeping rate and depth), "subtle", "deep".
    void setChorus(std::string_view preset);
    // "off" (cuts the echo and its feedback at once), "short", "long",
    // "dotted".
    void setDelay(std::string_view preset);
    // Stops the chorus oscillator and detaches the chain: whatever is still
    // passing through it, echoes included, stops at once.
    void dispose();

    std::shared_ptr<wa::GainNode> input;
    std::shared_ptr<wa::GainNode> preGain;
    std::shared_ptr<wa::WaveShaperNode> distortion;
    std::shared_ptr<wa::BiquadFilterNode> toneFilter;
    std::shared_ptr<wa::GainNode> postGain;
    std::shared_ptr<wa::BiquadFilterNode> cabLow;
    std::shared_ptr<wa::BiquadFilterNode> cabHigh;
    std::shared_ptr<wa::BiquadFilterNode> cabMid;
    std::shared_ptr<wa::DelayNode> chorusDelay;
    std::shared_ptr<wa::GainNode> chorusGain;
    std::shared_ptr<wa::OscillatorNode> chorusLfo;
    std::shared_ptr<wa::GainNode> chorusLfoGain;
    std::shared_ptr<wa::DelayNode> delayNode;
    std::shared_ptr<wa::BiquadFilterNode> delayFilter;
    std::shared_ptr<wa::GainNode> delayFeedback;
    std::shared_ptr<wa::GainNode> delayWet;
    std::shared_ptr<wa::GainNode> output;

private:
    wa::BaseAudioContext& ctx_;
    bool disposed_ = false;
};

}  // namespace lido
