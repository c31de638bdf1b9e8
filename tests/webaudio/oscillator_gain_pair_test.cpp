// An oscillator heard by one gain only renders straight into that gain; a
// mix of many sources sums them a few at a time. Neither may change a sample
// of what is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "webaudio/WebAudio.h"

namespace {

constexpr float kRate = 48000;
constexpr size_t kFrames = 16384;

double at(int64_t frame) { return double(frame) / kRate; }

struct Voice {
    bool stereoGain = false;        // the gain set to two channels, explicitly
    bool gainSilentAtFirst = false;  // the gain at 0 until a quarter through
    bool detuned = false;           // the oscillator's detune automated
};

// How a second listener of the oscillator (a muted gain into the output)
// takes part: never, throughout, or only between a third and two thirds of
// the render, connected and disconnected while it runs.
enum class Listener { None, Throughout, ComesAndGoes };

std::vector<std::vector<float>> render(const Voice& v, Listener listener) {
    const int channels = v.stereoGain ? 2 : 1;
    auto ctx = wa::OfflineAudioContext::create(channels, kFrames, kRate);
    auto osc = ctx->createOscillator();
    osc->setType(wa::OscillatorType::Sawtooth);
    osc->frequency().setValue(330.f);
    if (v.detuned) {
        osc->detune().setValueAtTime(0.f, 0.0);
        osc->detune().linearRampToValueAtTime(-700.f, at(6000));
        osc->detune().setTargetAtTime(200.f, at(8000), 0.02);
    }
    auto gain = ctx->createGain();
    if (v.stereoGain) {
        gain->setChannelCountMode(wa::ChannelCountMode::Explicit);
        gain->setChannelCount(2);
    }
    if (v.gainSilentAtFirst) {
        gain->gain().setValue(0.f);
        gain->gain().setValueAtTime(0.6f, at(kFrames / 4 + 37));
    } else {
        gain->gain().setValueAtTime(0.f, 0.0);
        gain->gain().linearRampToValueAtTime(0.8f, at(3000));
        gain->gain().setTargetAtTime(0.3f, at(5000), 0.05);
    }
    osc->connect(*gain);
    gain->connect(ctx->destination());
    auto muted = ctx->createGain();
    muted->gain().setValue(0.f);
    muted->connect(ctx->destination());
    osc->start(at(1000));
    osc->stop(at(kFrames - 2999));

    if (listener == Listener::Throughout) osc->connect(*muted);
    if (listener == Listener::ComesAndGoes) {
        ctx->renderFrames(kFrames / 3);
        osc->connect(*muted);
        ctx->renderFrames(kFrames / 3);
        osc->disconnect(*muted);
    }
    ctx->renderFrames(kFrames);
    std::vector<std::vector<float>> out;
    for (int c = 0; c < channels; ++c) {
        const float* y = ctx->renderedBuffer()->getChannelData(c);
        out.emplace_back(y, y + kFrames);
    }
    return out;
}

TEST(OscillatorGainPair, SoundsTheSameWhetherOrNotAnotherNodeHearsTheOscillator) {
    struct Case {
        const char* name;
        Voice voice;
        Listener listener;
    };
    const Case cases[] = {
        {"alone, gain ramped", {}, Listener::None},
        {"alone, detune moving", {false, false, true}, Listener::None},
        {"a listener connected and disconnected while it plays", {false, false, true}, Listener::ComesAndGoes},
        {"gain silent, then set", {false, true, false}, Listener::None},
        {"gain of two channels", {true, false, true}, Listener::None},
        {"gain of two channels, a listener comes and goes", {true, false, false}, Listener::ComesAndGoes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto heard = render(c.voice, c.listener);
        const auto reference = render(c.voice, Listener::Throughout);
        ASSERT_EQ(heard.size(), reference.size());
        for (size_t ch = 0; ch < heard.size(); ++ch) {
            float loudest = 0.f;
            for (size_t i = 0; i < kFrames; ++i) {
                ASSERT_EQ(heard[ch][i], reference[ch][i]) << "channel " << ch << " frame " << i;
                loudest = std::max(loudest, std::abs(heard[ch][i]));
            }
            EXPECT_GT(loudest, 0.2f) << "channel " << ch;
            // Silent before the start, and after the stop to the last frame.
            for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(heard[ch][i], 0.f) << "frame " << i;
            for (size_t i = kFrames - 2999; i < kFrames; ++i) ASSERT_EQ(heard[ch][i], 0.f) << "frame " << i;
        }
        if (c.voice.gainSilentAtFirst) {
            for (size_t i = 0; i < kFrames / 4 + 37; ++i) ASSERT_EQ(heard[0][i], 0.f) << "frame " << i;
        }
    }
}

// Eight sources into one gain, of one and two channels mixed and in an order
// where rounding shows, one not started yet and one ended: the output is
// their sum taken in the order they were connected.
TEST(InputMix, ManySourcesSumInConnectionOrderAcrossLayouts) {
    auto ctx = wa::OfflineAudioContext::create(2, 1024, kRate);
    auto mix = ctx->createGain();
    mix->connect(ctx->destination());
    struct Source {
        float value;
        bool stereo;
        int64_t start, stop;
    };
    const Source sources[] = {
        {0.1f, true, 0, 1024},     {3e-8f, true, 0, 1024},  {0.7f, false, 0, 1024}, {1e-7f, true, 0, 1024},
        {0.3f, true, 0, 1024},     {5e-8f, true, 0, 1024},  {0.9f, true, 512, 1024}, {2e-8f, true, 0, 256},
        {0.05f, false, 0, 1024},   {7e-8f, false, 0, 1024},
    };
    std::vector<std::shared_ptr<wa::AudioNode>> keep;
    for (const Source& s : sources) {
        auto src = ctx->createConstantSource();
        src->offset().setValue(s.value);
        src->start(at(s.start));
        src->stop(at(s.stop));
        if (s.stereo) {
            auto widen = ctx->createGain();
            widen->setChannelCountMode(wa::ChannelCountMode::Explicit);
            widen->setChannelCount(2);
            src->connect(*widen);
            widen->connect(*mix);
            keep.push_back(widen);
        } else {
            src->connect(*mix);
        }
        keep.push_back(src);
    }
    auto buffer = ctx->startRendering();
    for (int64_t frame : {0, 200, 300, 600, 1023}) {
        float expected = 0.f;
        for (const Source& s : sources)
            if (frame >= s.start && frame < s.stop) expected += s.value;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(buffer->getChannelData(ch)[frame], expected) << "frame " << frame << " channel " << ch;
    }
}

// Oscillators, each through a gain of its own, into one mix of several
// sources (a filter's or a gain's input): the oscillators add into the mix
// as they render. What is heard is, sample for sample, the same graph where
// each oscillator also feeds a muted listener, which keeps every source
// separate; also when a stereo source widens the mix.
enum class Mixer { Filter, Gain };
struct MixCase {
    const char* name;
    Mixer mixer;
    bool stereoSource;  // a second-channel source into the mix too
    wa::ChannelInterpretation interpretation;
};

std::vector<std::vector<float>> renderVoicesIntoMix(const MixCase& c, bool separate) {
    auto ctx = wa::OfflineAudioContext::create(2, kFrames, kRate);
    std::shared_ptr<wa::AudioNode> mixer;
    if (c.mixer == Mixer::Filter) {
        auto filter = ctx->createBiquadFilter();
        filter->frequency().setValue(3000.f);
        mixer = filter;
    } else {
        auto gain = ctx->createGain();
        gain->gain().setValue(0.5f);
        mixer = gain;
    }
    mixer->setChannelInterpretation(c.interpretation);
    mixer->connect(ctx->destination());
    auto muted = ctx->createGain();
    muted->gain().setValue(0.f);
    muted->connect(ctx->destination());
    std::vector<std::shared_ptr<wa::AudioNode>> keep;
    struct Voice {
        wa::OscillatorType type;
        float hz;
        float level;
        int64_t start, stop;
        bool gainRamp;     // the gain moving, applied frame by frame
        bool pitchRamp;    // the frequency moving
        float detuneTo;    // the detune ramping from 0 to this, when not 0
    };
    const Voice voices[] = {
        {wa::OscillatorType::Sine, 220.f, 0.3f, 70, kFrames, false, false, 0.f},
        {wa::OscillatorType::Sawtooth, 330.f, 0.2f, 70, kFrames - 3001, true, true, 0.f},
        {wa::OscillatorType::Sine, 555.f, 0.f, 129, kFrames, false, false, 0.f},  // a gain of 0
        {wa::OscillatorType::Sine, 440.f, 0.25f, 5000, kFrames, true, false, -300.f},
        {wa::OscillatorType::Triangle, 110.f, 0.15f, 300, 9000, false, true, 0.f},
        // Detuned past the top of its table and on beyond Nyquist.
        {wa::OscillatorType::Sine, 15000.f, 0.1f, 200, kFrames, false, false, 1200.f},
    };
    for (const Voice& v : voices) {
        auto osc = ctx->createOscillator();
        osc->setType(v.type);
        osc->frequency().setValue(v.hz);
        auto gain = ctx->createGain();
        gain->gain().setValue(v.level);
        if (v.pitchRamp) {
            osc->frequency().setValueAtTime(v.hz, at(v.start));
            osc->frequency().exponentialRampToValueAtTime(v.hz * 1.5f, at(v.start + 4000));
        }
        if (v.detuneTo != 0.f) {
            osc->detune().setValueAtTime(0.f, at(v.start));
            osc->detune().linearRampToValueAtTime(v.detuneTo, at(v.start + 8000));
        }
        if (v.gainRamp) {
            gain->gain().setValueAtTime(v.level, at(v.start + 1000));
            gain->gain().linearRampToValueAtTime(v.level * 2.f, at(v.start + 6000));
        }
        osc->connect(*gain);
        gain->connect(*mixer);
        if (separate) osc->connect(*muted);
        osc->start(at(v.start));
        osc->stop(at(v.stop));
        keep.push_back(osc);
        keep.push_back(gain);
    }
    if (c.stereoSource) {
        auto constant = ctx->createConstantSource();
        constant->offset().setValue(0.05f);
        auto widen = ctx->createGain();
        widen->setChannelCountMode(wa::ChannelCountMode::Explicit);
        widen->setChannelCount(2);
        constant->connect(*widen);
        widen->connect(*mixer);
        constant->start(at(2000));
        keep.push_back(constant);
        keep.push_back(widen);
    }
    auto buffer = ctx->startRendering();
    std::vector<std::vector<float>> out;
    for (int ch = 0; ch < 2; ++ch) {
        const float* y = buffer->getChannelData(ch);
        out.emplace_back(y, y + kFrames);
    }
    return out;
}

TEST(InputMix, OscillatorsAddingIntoAMixSoundAsTheirGainsSummed) {
    using wa::ChannelInterpretation;
    const MixCase cases[] = {
        {"filter, mono", Mixer::Filter, false, ChannelInterpretation::Speakers},
        {"gain, mono", Mixer::Gain, false, ChannelInterpretation::Speakers},
        {"filter widened by a stereo source", Mixer::Filter, true, ChannelInterpretation::Speakers},
        {"gain widened by a stereo source, discrete", Mixer::Gain, true, ChannelInterpretation::Discrete},
    };
    for (const MixCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto heard = renderVoicesIntoMix(c, false);
        const auto reference = renderVoicesIntoMix(c, true);
        for (int ch = 0; ch < 2; ++ch) {
            float loudest = 0.f;
            for (size_t i = 0; i < kFrames; ++i) {
                loudest = std::max(loudest, std::abs(reference[ch][i]));
                ASSERT_EQ(heard[ch][i], reference[ch][i]) << "channel " << ch << " frame " << i;
            }
            EXPECT_GT(loudest, 0.02f) << "channel " << ch;
            // Nothing before the first oscillator starts.
            for (size_t i = 0; i < 70; ++i) ASSERT_EQ(heard[ch][i], 0.f) << "channel " << ch << " frame " << i;
        }
    }
}

}  // namespace
