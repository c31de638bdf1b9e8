// The practice tools' figures, on a 16-track General MIDI file made here (a
// tune, fourteen melodic parts with their programs, controllers and pitch
// bends, and drums on channel 10, over a tempo map of three tempos):
//   practice.accompaniment_offset_ms: every onset of the band in an offline
//     render, each part alone, against where the file puts it; the largest
//     absolute offset (the master chain's fixed look-ahead taken out);
//   practice.wait_resume_ms: in wait mode on the realtime engine (null
//     device, 256-frame buffer), from the right key to the song moving again:
//     the band's held note rendered, and the next display frame; the worst of
//     twenty keys;
//   practice.accompaniment_load: the render thread's load while the band
//     plays, at a 256-frame buffer.
// PRACTICE_DEBUG=1 lists every onset's offset on stderr.
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>
#include <thread>
#include <vector>

#include "audio/AccompanimentSynth.h"
#include "audio/AudioEngine.h"
#include "audio/LockStep.h"
#include "audio/SoundFontLocation.h"
#include "host/QtScheduler.h"
#include "play/MidiImport.h"
#include "play/SongBand.h"
#include "play/SongPlayer.h"
#include "play/VariableLengthQuantity.h"
#include "time/VirtualScheduler.h"
#include "webaudio/AudioContext.h"
#include "webaudio/OfflineAudioContext.h"
#include "webaudio/dsp/CompressorKernel.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr float kRate = 48000;
constexpr int kTicks = 480;  // a quarter note
constexpr double kFrameMs = 1000.0 / 60;

struct Track {
    std::vector<uint8_t> bytes;
    uint32_t at = 0;  // the tick of the last event written
    void event(uint32_t tick, std::initializer_list<uint8_t> body) {
        lido::play::writeVariableLength(bytes, tick - at);
        at = tick;
        bytes.insert(bytes.end(), body);
    }
};

struct Note {
    uint32_t tick, length;
    int channel, key, velocity;
};

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// Sixteen bars of 4/4: 120 BPM, 96 from bar 5, 132 from bar 9.
std::vector<uint8_t> sixteenTracks() {
    std::vector<Track> tracks(16);
    const uint32_t bar = 4 * kTicks;
    // Each track's notes and controllers, by tick, then written in order.
    std::vector<std::vector<std::pair<uint32_t, std::vector<uint8_t>>>> events(16);
    events[0].push_back({0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}});        // 500000 µs a quarter
    events[0].push_back({4 * bar, {0xFF, 0x51, 3, 0x09, 0x89, 0x68}});  // 625000 µs
    events[0].push_back({8 * bar, {0xFF, 0x51, 3, 0x06, 0xEF, 0x69}});  // 454505 µs
    auto note = [&](size_t track, const Note& n) {
        events[track].push_back({n.tick, {uint8_t(0x90 | n.channel), uint8_t(n.key), uint8_t(n.velocity)}});
        events[track].push_back({n.tick + n.length, {uint8_t(0x80 | n.channel), uint8_t(n.key), 0}});
    };
    for (uint32_t beat = 0; beat < 64; ++beat) note(0, {beat * kTicks, kTicks / 2, 0, 72 + int(beat % 5), 90});
    // The first part is the tune's left hand, struck with it on every beat.
    const int programs[] = {0, 32, 40, 48, 56, 64, 73, 80, 11, 19, 33, 24, 46, 70};
    const int channels[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
    for (size_t p = 0; p < 14; ++p) {
        const size_t track = p + 1;
        const int ch = channels[p];
        events[track].push_back({0, {uint8_t(0xC0 | ch), uint8_t(programs[p])}});
        events[track].push_back({0, {uint8_t(0xB0 | ch), 7, uint8_t(90 + p)}});
        events[track].push_back({0, {uint8_t(0xB0 | ch), 10, uint8_t(p * 9)}});
        // A note every two beats, each part off the beat by its own ticks,
        // so the onsets fall everywhere within the render quanta.
        if (p == 0) {
            for (uint32_t beat = 0; beat < 64; ++beat) note(track, {beat * kTicks, kTicks / 4, ch, 48 + int(beat % 7), 80});
            continue;
        }
        for (uint32_t k = 0; k < 32; ++k) {
            const uint32_t tick = k * 2 * kTicks + uint32_t(p) * 29 + (k % 3) * 7;
            note(track, {tick, kTicks / 4, ch, 48 + int((p * 5 + k * 7) % 24), 70 + int(k % 40)});
        }
        if (p == 3) events[track].push_back({bar + 111, {uint8_t(0xE0 | ch), 0, 72}});
        if (p == 9) {
            events[track].push_back({2 * bar, {uint8_t(0xB0 | ch), 64, 127}});  // the sustain pedal, for a bar
            events[track].push_back({3 * bar, {uint8_t(0xB0 | ch), 64, 0}});
        }
    }
    for (uint32_t beat = 0; beat < 64; ++beat) {
        note(15, {beat * kTicks + 13, kTicks / 8, 9, beat % 2 ? 38 : 36, 100});
        if (beat % 4 == 3) note(15, {beat * kTicks + kTicks / 2 + 5, kTicks / 8, 9, 42, 80});
    }
    for (size_t t = 0; t < 16; ++t) {
        auto& list = events[t];
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [tick, body] : list) {
            lido::play::writeVariableLength(tracks[t].bytes, tick - tracks[t].at);
            tracks[t].at = tick;
            tracks[t].bytes.insert(tracks[t].bytes.end(), body.begin(), body.end());
        }
        tracks[t].event(tracks[t].at, {0xFF, 0x2F, 0});
    }
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    put32(out, 6);
    out.insert(out.end(), {0, 1, 0, 16, uint8_t(kTicks >> 8), uint8_t(kTicks & 0xFF)});
    for (const Track& t : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        put32(out, uint32_t(t.bytes.size()));
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    }
    return out;
}

lido::play::ImportedSong importBand() {
    const auto bytes = sixteenTracks();
    return lido::play::importMidiSong(bytes.data(), bytes.size(), "sixteen.mid", 0);
}

std::shared_ptr<lido::AccompanimentSynth> loadSynth(const lido::play::Band& band) {
    auto loaded = lido::AccompanimentSynth::load(lido::defaultSoundFontPath(), band.presets, band.parts.size(), kRate);
    if (!loaded.synth) std::fprintf(stderr, "no band: %s\n", loaded.error.c_str());
    return loaded.synth;
}

// The stretch of a note compared: shorter than the shortest note of the
// file, so the note is held throughout.
constexpr size_t kCompared = size_t(0.06 * kRate);
// How far from its place a note is looked for.
constexpr int kMostLag = int(0.008 * kRate);

// Each note as the SoundFont sounds it, struck on a block boundary of a
// synthesizer of its own with the channel as the song has it (a stereo
// sample's two sides mix by the pan, the bend moves the pitch): what the
// render is searched for.
struct NoteSounds {
    std::shared_ptr<lido::AccompanimentSynth> synth;
    int64_t frame = 0;
    // (channel, program, volume, pan, bend, key, velocity) -> the first kCompared frames
    std::map<std::tuple<int, int, int, int, int, int, int>, std::vector<float>> known;

    const std::vector<float>& of(int channel, int program, int volume, int pan, int bend, int key, int velocity) {
        const auto id = std::tuple{channel, program, volume, pan, bend, key, velocity};
        if (auto it = known.find(id); it != known.end()) return it->second;
        synth->cut();
        frame += 64 * 100;  // past anything left of the last note
        lido::AccompanimentSynth::Mapping m;
        m.anchorFrame = double(frame);
        m.positionsPerFrame = 1.0 / kRate;  // a position is a second
        m.hold = 1e300;
        m.running = true;
        synth->publish(m);
        const uint32_t none = lido::AccompanimentSynth::kNoPart;
        synth->post({0, none, uint8_t(0xC0 | channel), uint8_t(program), 0});
        synth->post({0, none, uint8_t(0xB0 | channel), 7, uint8_t(volume)});
        synth->post({0, none, uint8_t(0xB0 | channel), 10, uint8_t(pan)});
        synth->post({0, none, uint8_t(0xE0 | channel), uint8_t(bend & 127), uint8_t(bend >> 7)});
        synth->post({0, none, uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)});
        std::vector<float> left(kCompared + 128), right(kCompared + 128);
        for (size_t done = 0; done < kCompared; done += 128) {
            float* planes[2] = {left.data() + done, right.data() + done};
            if (!synth->renderAt(frame + int64_t(done), planes, 2, 128)) {
                std::fill_n(planes[0], 128, 0.f);
                std::fill_n(planes[1], 128, 0.f);
            }
        }
        frame += int64_t(kCompared);
        std::vector<float> x(kCompared);
        for (size_t i = 0; i < kCompared; ++i) x[i] = 0.5f * (left[i] + right[i]);
        return known[id] = std::move(x);
    }
};

// The loudness of a signal, frame by frame: the RMS of the half millisecond
// around each frame. Compared instead of the waveform, whose periods would
// match as well a period early or late.
std::vector<float> envelope(const float* x, size_t n) {
    constexpr size_t kHalf = size_t(0.00025 * kRate);
    std::vector<double> squares(n + 1, 0);
    for (size_t i = 0; i < n; ++i) squares[i + 1] = squares[i] + double(x[i]) * x[i];
    std::vector<float> e(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t a = i > kHalf ? i - kHalf : 0, b = std::min(n, i + kHalf + 1);
        e[i] = float(std::sqrt((squares[b] - squares[a]) / double(b - a)));
    }
    return e;
}

// Where in `x` the note `sound` begins, searched within kMostLag frames of
// `expected`: the lag at which the loudness of the two matches best (their
// normalised correlation), whatever the level of either.
std::optional<int> lagOf(const std::vector<float>& x, double expected, const std::vector<float>& sound) {
    const auto origin = int64_t(std::llround(expected));
    if (origin - kMostLag < 0 || size_t(origin + kMostLag) + sound.size() >= x.size()) return std::nullopt;
    const std::vector<float> wanted = envelope(sound.data(), sound.size());
    const size_t span = sound.size() + 2 * size_t(kMostLag);
    const std::vector<float> heard = envelope(x.data() + origin - kMostLag, span);
    double wantedEnergy = 0;
    for (float v : wanted) wantedEnergy += double(v) * v;
    double best = -1;
    std::optional<int> lag;
    for (int k = -kMostLag; k <= kMostLag; ++k) {
        const float* at = heard.data() + (k + kMostLag);
        double sum = 0, energy = 0;
        for (size_t i = 0; i < wanted.size(); ++i) {
            sum += double(at[i]) * wanted[i];
            energy += double(at[i]) * at[i];
        }
        const double match = energy > 0 ? sum / std::sqrt(energy * wantedEnergy) : 0;
        if (match > best) {
            best = match;
            lag = k;
        }
    }
    return lag;
}

// Offline: each part alone, every onset against its place.
double accompanimentOffsetMs() {
    const auto imported = importBand();
    if (!imported.ok() || !imported.song.band) return -1;
    const auto& band = *imported.song.band;
    NoteSounds sounds;
    sounds.synth = loadSynth(band);
    if (!sounds.synth) return -1;
    double worst = 0;
    size_t measured = 0, notes = 0;
    const double seconds = 40;
    for (size_t solo = 0; solo < band.parts.size(); ++solo) {
        lido::VirtualScheduler scheduler;
        wa::OfflineAudioContext* offline = nullptr;
        lido::AudioEngine engine([&offline, seconds]() -> std::unique_ptr<wa::BaseAudioContext> {
            auto c = wa::OfflineAudioContext::create(2, size_t(seconds * kRate), kRate);
            offline = c.get();
            return c;
        });
        if (!engine.init()) return -1;
        engine.setReverb(0);
        lido::LockStep lockStep(scheduler, *offline);
        lido::play::SongPlayer player(scheduler, nullptr, nullptr);
        lido::play::SongBand songBand(player, scheduler);
        player.load(imported.song);
        player.setChangeListener([&songBand](lido::play::SongPlayer::Change c) { songBand.onChange(c); });
        songBand.setEngine(&engine);
        const auto synth = loadSynth(band);
        if (!synth) return -1;
        songBand.setBand(imported.song.band, synth);
        for (size_t p = 0; p < band.parts.size(); ++p) songBand.setMuted(p, p != solo);
        // Quiet enough that the master chain's compressor leaves every note's
        // shape as it is: the attacks compare with the samples' own.
        songBand.setVolume(10);
        std::function<void(double)> frame = [&](double) {
            player.update();
            songBand.update();
            scheduler.requestAnimationFrame(frame);
        };
        frame(0);
        lockStep.steps(1);
        player.start();
        lockStep.advance((seconds - 0.5) * 1000);
        const size_t length = lockStep.renderedFrames();
        const float* l = offline->renderedBuffer()->getChannelData(0);
        const float* r = offline->renderedBuffer()->getChannelData(1);
        std::vector<float> x(length);
        for (size_t i = 0; i < length; ++i) x[i] = 0.5f * (l[i] + r[i]);
        // The master chain's compressor looks 6 ms ahead: everything it
        // passes, the player's notes too, comes out that much later.
        const double latency = wa::CompressorKernel::kPreDelaySeconds * kRate;
        int program = 0, volume = 100, pan = 64, bend = 8192;
        bool pedal = false;  // notes held by the pedal ring on: a new one cannot be told apart
        const int channel = band.parts[solo].channel;
        for (const auto& e : band.events) {
            if (e.channel() == channel) {
                if ((e.status & 0xF0) == 0xC0) program = e.data1;
                if ((e.status & 0xF0) == 0xB0 && e.data1 == 7) volume = e.data2;
                if ((e.status & 0xF0) == 0xB0 && e.data1 == 10) pan = e.data2;
                if ((e.status & 0xF0) == 0xE0) bend = e.data1 | e.data2 << 7;
                if ((e.status & 0xF0) == 0xB0 && e.data1 == 64) pedal = e.data2 >= 64;
            }
            if (!e.isNoteOn() || e.part != solo) continue;
            ++notes;
            if (pedal) continue;
            const double expected = songBand.frameOf(0, e.beat) + latency;
            const auto& sound = sounds.of(channel, channel == 9 ? 0 : program, volume, pan, bend, e.data1, e.data2);
            const auto lag = lagOf(x, expected, sound);
            if (!lag) continue;
            const double offset = (std::llround(expected) + *lag - expected) * 1000 / kRate;
            if (getenv("PRACTICE_DEBUG")) std::fprintf(stderr, "part %zu beat %.3f offset %.2f\n", solo, e.beat, offset);
            worst = std::max(worst, std::abs(offset));
            ++measured;
        }
    }
    std::fprintf(stderr, "accompaniment onsets: %zu of %zu notes in %zu parts, largest offset %.2f ms\n", measured,
                 notes, band.parts.size(), worst);
    return measured > 0 ? worst : -1;
}

std::unique_ptr<wa::BaseAudioContext> nullDevice() {
    wa::AudioContextOptions o;
    o.nullDevice = true;
    o.nullSampleRate = kRate;
    o.output.bufferFrames = 256;
    return wa::AudioContext::create(o);
}

struct Realtime {
    lido::AudioEngine engine{nullDevice};
    lido::QtScheduler scheduler;
    lido::play::ImportedSong imported = importBand();
    lido::play::SongPlayer player{scheduler, nullptr, nullptr};
    lido::play::SongBand band{player, scheduler};
    std::shared_ptr<lido::AccompanimentSynth> synth;
    clock_type::time_point nextFrame = clock_type::now();

    bool start() {
        if (!engine.init() || !imported.ok() || !imported.song.band) return false;
        player.load(imported.song);
        player.setChangeListener([this](lido::play::SongPlayer::Change c) { band.onChange(c); });
        band.setEngine(&engine);
        synth = loadSynth(*imported.song.band);
        if (!synth) return false;
        band.setBand(imported.song.band, synth);
        return true;
    }
    // One display frame, on a 60 Hz grid.
    void frame() {
        nextFrame += std::chrono::microseconds(long(kFrameMs * 1000));
        std::this_thread::sleep_until(nextFrame);
        QCoreApplication::processEvents();
        player.update();
        band.update();
        engine.ctx->pumpEvents();
    }
    wa::AudioContext& context() { return static_cast<wa::AudioContext&>(*engine.ctx); }
};

double msSince(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

double waitResumeMs() {
    Realtime r;
    if (!r.start()) return -1;
    r.player.setPracticeMode("wait");
    r.player.start();
    const auto& notes = r.player.song()->notes;
    double worst = 0, worstAudio = 0;
    std::vector<double> audio;
    for (size_t i = 0; i < 20 && i < notes.size(); ++i) {
        while (!r.player.holding()) r.frame();
        for (int k = 0; k < 12; ++k) r.frame();  // the song waits a fifth of a second
        const uint64_t started = r.synth->notesStarted();
        const auto press = clock_type::now();
        r.player.checkHit(notes[i].note);
        // The band's notes at the point the song waited at: the drums and
        // whichever part strikes with the tune.
        while (r.synth->notesStarted() == started && msSince(press) < 200)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        const double heard = msSince(press);
        // The highway moves at the next display frame.
        const double seen = std::chrono::duration<double, std::milli>(r.nextFrame + std::chrono::microseconds(long(kFrameMs * 1000)) - press).count();
        audio.push_back(heard);
        worstAudio = std::max(worstAudio, heard);
        worst = std::max(worst, std::max(heard, std::min(seen, kFrameMs)));
        r.frame();
    }
    std::sort(audio.begin(), audio.end());
    std::fprintf(stderr, "wait resume: band heard again after %.2f ms (median), %.2f ms (worst); display frame %.1f ms\n",
                 audio.empty() ? -1 : audio[audio.size() / 2], worstAudio, kFrameMs);
    return worst;
}

double accompanimentLoad() {
    Realtime r;
    if (!r.start()) return -1;
    for (int k = 0; k < 30; ++k) r.frame();
    r.context().takeRenderLoad();
    for (int k = 0; k < 120; ++k) r.frame();
    const double idle = r.context().takeRenderLoad();
    r.player.start();
    for (int k = 0; k < 4 * 30; ++k) r.frame();  // past the count-in
    r.context().takeRenderLoad();
    for (int k = 0; k < 20 * 60; ++k) r.frame();
    const double playing = r.context().takeRenderLoad();
    std::fprintf(stderr, "render load: %.1f %% idle, %.1f %% with the band\n", idle * 100, playing * 100);
    return playing * 100;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");  // the figures keep their dot in every locale
    const double offset = accompanimentOffsetMs();
    if (offset >= 0) std::printf("practice.accompaniment_offset_ms: %.2f ms\n", offset);
    const double resume = waitResumeMs();
    if (resume >= 0) std::printf("practice.wait_resume_ms: %.1f ms\n", resume);
    const double load = accompanimentLoad();
    if (load >= 0) std::printf("practice.accompaniment_load: %.1f %%\n", load);
    return 0;
}
