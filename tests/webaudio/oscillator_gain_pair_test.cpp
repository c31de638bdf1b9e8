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

}  // namespace
