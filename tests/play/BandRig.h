#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/AccompanimentSynth.h"
#include "audio/AudioRig.h"
#include "audio/SoundFontLocation.h"
#include "play/MidiBytes.h"
#include "play/MidiImport.h"
#include "play/SongBand.h"
#include "play/SongPlayer.h"
#include "webaudio/dsp/CompressorKernel.h"

namespace lido::test {

// A song player with its band on an offline engine, the display loop
// stepping both every frame in lock-step with the audio.
struct BandRig {
    explicit BandRig(double seconds) : audio(seconds) {}

    AudioRig audio;
    play::SongPlayer player{audio.scheduler, nullptr, nullptr};
    play::SongBand band{player, audio.scheduler};
    play::ImportedSong imported;
    std::shared_ptr<AccompanimentSynth> synth;
    Scheduler::TimerId frame = 0;

    // Imports the file (the melody `candidate`), loads its band and starts
    // audio and the display loop.
    void load(const std::vector<uint8_t>& file, int candidate = 0) {
        imported = play::importMidiSong(file.data(), file.size(), "band.mid", candidate);
        ASSERT_TRUE(imported.ok()) << imported.error;
        ASSERT_TRUE(imported.song.band) << "the file has other parts";
        const auto loaded = AccompanimentSynth::load(defaultSoundFontPath(), imported.song.band->presets,
                                                     imported.song.band->parts.size(), AudioRig::kSampleRate);
        ASSERT_TRUE(loaded.synth) << loaded.error;
        synth = loaded.synth;
        audio.start();
        audio.engine.setReverb(0);  // onsets and silences without a tail
        player.load(imported.song);
        player.setChangeListener([this](play::SongPlayer::Change c) { band.onChange(c); });
        band.setEngine(&audio.engine);
        band.setBand(imported.song.band, loaded.synth);
        step(0);
    }
    void step(double) {
        player.update();
        band.update();
        frame = audio.scheduler.requestAnimationFrame([this](double t) { step(t); });
    }
    void run(double ms) { audio.play(ms); }
    size_t part(const char* name) const {
        const auto& parts = imported.song.band->parts;
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i].name == name) return i;
        ADD_FAILURE() << "no part " << name;
        return 0;
    }
    void solo(const char* name) {
        const size_t keep = part(name);
        for (size_t i = 0; i < imported.song.band->parts.size(); ++i) band.setMuted(i, i != keep);
    }
    double msAt(size_t frame) const { return double(frame) * 1000 / AudioRig::kSampleRate; }
    // Where the output carries what the band sounds at a song beat: the
    // master chain's compressor delays everything alike, by its look-ahead.
    double heardAt(int pass, double songBeat) const {
        return band.frameOf(pass, songBeat) + wa::CompressorKernel::kPreDelaySeconds * AudioRig::kSampleRate;
    }
};

// Both channels of the rendered output, mixed.
inline std::vector<float> mixed(const AudioRig& audio, size_t frames) {
    const float* left = audio.offline->renderedBuffer()->getChannelData(0);
    const float* right = audio.offline->renderedBuffer()->getChannelData(1);
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i) x[i] = 0.5f * (left[i] + right[i]);
    return x;
}

// The first frame from `from` whose sample rises above `threshold`, or npos.
inline size_t onsetFrom(const std::vector<float>& x, size_t from, float threshold = 1e-4f) {
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs(x[i]) > threshold) return i;
    return size_t(-1);
}

inline double peak(const std::vector<float>& x, size_t from, size_t to) {
    double most = 0;
    for (size_t i = from; i < std::min(to, x.size()); ++i) most = std::max(most, double(std::abs(x[i])));
    return most;
}

}  // namespace lido::test
