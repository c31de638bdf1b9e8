/*
 * `load` builds a FluidSynth band on the loading thread, pinning every wanted preset on a spare
 * channel so its samples stay in memory. The control thread posts events into a single-producer,
 * single-consumer ring: `head_` is written by the control thread, `tail_` by the render thread.
 * The control thread also publishes a Mapping through LatestValue. `renderAt` turns each 64-frame
 * block's midpoint into a transport position, applies the events due by then, and renders. `cut`
 * bumps generation and cut counters, which make the render thread skip stale events and silence
 * every channel.
 */
#include "audio/AccompanimentSynth.h"

#include "audio/FluidSynthApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

namespace lido {

namespace {

// Channel index 9 is the drum channel of the sixteen played channels.
constexpr int kDrumChannel = 9;
constexpr int kDrumBank = 128;
constexpr int kPolyphony = 256;
// Sixteen parts at once sit well in the master chain at this level.
constexpr double kGain = 0.35;
// Positions this close are one moment (far below a frame at any tempo).
constexpr double kSamePosition = 1e-9;

}  // namespace

AccompanimentSynth::Loaded AccompanimentSynth::load(const std::string& soundFontPath,
                                                    const std::vector<std::pair<int, int>>& presets, size_t parts,
                                                    float sampleRate) {
    std::error_code ec;
    // The error_code overload makes a filesystem error read as "not a file" instead of throwing.
    if (soundFontPath.empty() || !std::filesystem::is_regular_file(soundFontPath, ec))
        return {nullptr, "no SoundFont at " + (soundFontPath.empty() ? std::string("(no path)") : soundFontPath) +
                             ": install fluid-soundfont-gm"};
    std::set<std::pair<int, int>> wanted(presets.begin(), presets.end());
    // Piano and drum kit 0 are always pinned, since `programChange` falls back to them.
    wanted.insert({0, 0});
    wanted.insert({kDrumBank, 0});

    std::string whyNot;
    const FluidSynthApi* api = fluidSynth(&whyNot);
    if (!api) return {nullptr, "FluidSynth could not be loaded: " + whyNot};
    const FluidSynthApi& fs = *api;

    std::shared_ptr<AccompanimentSynth> band(new AccompanimentSynth());
    band->fs_ = api;
    band->mutes_ = std::vector<std::atomic<bool>>(parts);
    band->settings_ = newRenderThreadSettings(fs, sampleRate, kPolyphony, kGain);
    fluid_settings_t* s = band->settings_;
    fs.fluid_settings_setstr(s, "synth.midi-bank-select", "gs");
    // The sixteen channels the song plays on, and one more channel per
    // preset, never played, that keeps the preset's samples in memory.
    const size_t groups = 1 + (wanted.size() + 15) / 16;
    fs.fluid_settings_setint(s, "synth.midi-channels", int(16 * groups));
    band->synth_ = fs.new_fluid_synth(s);
    if (!band->synth_) return {nullptr, "the SoundFont synthesizer could not be created"};
    const int sfont = fs.fluid_synth_sfload(band->synth_, soundFontPath.c_str(), 0);
    if (sfont == FLUID_FAILED) return {nullptr, soundFontPath + " is not a SoundFont that can be read"};

    int pin = 16;
    for (const auto& [bank, program] : wanted) {
        // Presets out of range are skipped. `pin` advances only on success, so a preset missing
        // from the font takes no channel and is later replaced by a fallback.
        if (bank < 0 || bank > kDrumBank || program < 0 || program > 127) continue;
        if (fs.fluid_synth_program_select(band->synth_, pin, sfont, bank, program) == FLUID_OK) {
            // The bit index is bank*128 + program; drum kit (128, 0) is bit 16384 of the 16512.
            band->pinned_.set(size_t(bank) * 128 + size_t(program));
            ++pin;
        }
    }
    // The piano is the last fallback of every melodic program change, so the band cannot work
    // without it.
    if (!band->pinned(0, 0)) return {nullptr, soundFontPath + " has no General MIDI piano (bank 0, program 0)"};
    for (int channel = 0; channel < 16; ++channel) {
        // Played channels start on program 0, and the drum channel starts on drum kit 0 when that
        // kit is pinned.
        const int bank = channel == kDrumChannel && band->pinned(kDrumBank, 0) ? kDrumBank : 0;
        fs.fluid_synth_program_select(band->synth_, channel, sfont, bank, 0);
    }
    return {band, {}};
}

AccompanimentSynth::~AccompanimentSynth() {
    if (synth_) fs_->delete_fluid_synth(synth_);
    if (settings_) fs_->delete_fluid_settings(settings_);
}

bool AccompanimentSynth::post(Event event) {
    const size_t head = head_.load(std::memory_order_relaxed);
    // Unsigned head − tail stays correct across wraparound. Masking by `kQueueSize - 1` requires
    // the size to be a power of two.
    if (head - tail_.load(std::memory_order_acquire) >= kQueueSize) return false;
    // Each event is stamped with the current generation, so one queued before a later `cut` is
    // recognized as stale.
    event.generation = generation_.load(std::memory_order_relaxed);
    queue_[head & (kQueueSize - 1)] = event;
    head_.store(head + 1, std::memory_order_release);
    return true;
}

size_t AccompanimentSynth::queueRoom() const {
    return kQueueSize - (head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire));
}

// The stopped mapping is published first so no event is applied afterwards. The generation bump
// marks queued events stale. The cut counter makes the next render call send all-sounds-off on the
// sixteen played channels.
void AccompanimentSynth::cut() {
    Mapping stopped;
    stopped.running = false;
    publish(stopped);
    generation_.fetch_add(1, std::memory_order_release);
    cuts_.fetch_add(1, std::memory_order_release);
}

void AccompanimentSynth::setMuted(size_t part, bool muted) {
    // Parts out of range are ignored.
    if (part < mutes_.size()) mutes_[part].store(muted, std::memory_order_release);
}

bool AccompanimentSynth::muted(size_t part) const {
    return part < mutes_.size() && mutes_[part].load(std::memory_order_acquire);
}

std::pair<int, int> AccompanimentSynth::channelPreset(int channel) const {
    int sfont = 0, bank = 0, program = 0;
    if (fs_->fluid_synth_get_program(synth_, channel, &sfont, &bank, &program) != FLUID_OK) return {-1, -1};
    return {bank, program};
}

void AccompanimentSynth::soundOff() {
    for (int channel = 0; channel < 16; ++channel) fs_->fluid_synth_all_sounds_off(synth_, channel);
}

void AccompanimentSynth::programChange(int channel, int program) {
    // Only presets whose samples are in memory: anything else would be read
    // from the disk here, on the render thread. The synthesizer's own
    // fallbacks stand in: the drum kit 0, the program in bank 0, the piano.
    int bank = channel == kDrumChannel ? kDrumBank : bankSelect_[size_t(channel)];
    // Example: channel 3 with bank select 8 and program 25 unpinned falls back to bank 0. If (0,
    // 25) is not pinned either, it plays program 0. On the drum channel the kit falls back to 0
    // and no bank select is sent.
    if (!pinned(bank, program)) {
        if (channel == kDrumChannel) {
            program = 0;
        } else {
            bank = 0;
            if (!pinned(0, program)) program = 0;
        }
    }
    if (channel != kDrumChannel) fs_->fluid_synth_bank_select(synth_, channel, bank);
    fs_->fluid_synth_program_change(synth_, channel, program);
}

void AccompanimentSynth::apply(const Event& e, int64_t frame) {
    const int channel = e.status & 0x0F;
    switch (e.status & 0xF0) {
    case 0x90:
        // A note-on with velocity 0 acts as a note-off and is never held back by a mute.
        if (e.data2 == 0) {
            fs_->fluid_synth_noteoff(synth_, channel, e.data1 & 127);
            break;
        }
        if (e.part != kNoPart && e.part < mutes_.size() && mutes_[e.part].load(std::memory_order_relaxed)) break;
        fs_->fluid_synth_noteon(synth_, channel, e.data1 & 127, e.data2 & 127);
        notesStarted_.fetch_add(1, std::memory_order_release);
        lastNoteFrame_.store(frame, std::memory_order_release);
        break;
    case 0x80:
        fs_->fluid_synth_noteoff(synth_, channel, e.data1 & 127);
        break;
    case 0xB0:
        if (e.data1 == 0) {
            // Stored per channel and only used when the next program change arrives.
            bankSelect_[size_t(channel)] = e.data2 & 127;
            break;  // taken in at the next program change
        }
        if (e.data1 == 32) break;  // bank LSB: the General MIDI banks are MSB only
        fs_->fluid_synth_cc(synth_, channel, e.data1 & 127, e.data2 & 127);
        break;
    case 0xC0:
        programChange(channel, e.data1 & 127);
        break;
    case 0xD0:
        fs_->fluid_synth_channel_pressure(synth_, channel, e.data1 & 127);
        break;
    case 0xE0:
        // 14-bit value with `data1` as the low seven bits: `data1` 0 with `data2` 64 gives 8192.
        fs_->fluid_synth_pitch_bend(synth_, channel, (e.data1 & 127) | (e.data2 & 127) << 7);
        break;
    default:
        break;
    }
}

bool AccompanimentSynth::render(float* const* planes, int channels, size_t frames) {
    return renderAt(nextFrame_, planes, channels, frames);
}

bool AccompanimentSynth::renderAt(int64_t firstFrame, float* const* planes, int channels, size_t frames) {
    // Advancing `nextFrame_` lets a later `render` continue from where this call ended.
    nextFrame_ = firstFrame + int64_t(frames);
    const Mapping& map = mapping_.read();
    const uint32_t cuts = cuts_.load(std::memory_order_acquire);
    if (cuts != seenCuts_) {
        seenCuts_ = cuts;
        soundOff();
    }
    seenGeneration_ = generation_.load(std::memory_order_acquire);
    const size_t head = head_.load(std::memory_order_acquire);
    size_t tail = tail_.load(std::memory_order_relaxed);
    bool sounded = false;
    for (size_t offset = 0; offset < frames; offset += kBlock) {
        const size_t n = std::min<size_t>(kBlock, frames - offset);
        const int64_t blockFrame = firstFrame + int64_t(offset);
        // The events due by the block's middle go in at its start: within
        // half a block (0.7 ms at 48 kHz) of their moment.
        const double linear =
            map.anchorPosition + (double(blockFrame) + kBlock / 2.0 - map.anchorFrame) * map.positionsPerFrame;
        const bool held = linear >= map.hold;
        const double now = held ? map.hold : linear;
        while (tail != head) {
            const Event& e = queue_[tail & (kQueueSize - 1)];
            // The signed difference keeps this comparison correct when the generation counter
            // wraps.
            if (int32_t(e.generation - seenGeneration_) < 0) {  // from before a cut
                ++tail;
                continue;
            }
            // Events are in position order, so the first event not yet due ends the scan. With no
            // running mapping, nothing is taken at all.
            if (!map.running || e.position > now + kSamePosition) break;
            // While the song waits, what starts at the point it waits at waits too.
            if (held && e.position >= map.hold - kSamePosition && (e.status & 0xF0) == 0x90) break;
            apply(e, blockFrame);
            ++tail;
        }
        float* left = planes[0] + offset;
        // For mono output, the right half goes to `scratch_`, which fits because `n` never exceeds
        // `kBlock`.
        float* right = channels >= 2 ? planes[1] + offset : scratch_.data();
        // With no active voice the block is zero-filled without calling the synthesizer. Events
        // were applied just before this check, so a note started in this block still counts.
        if (fs_->fluid_synth_get_active_voice_count(synth_) == 0) {
            std::memset(left, 0, n * sizeof(float));
            if (channels >= 2) std::memset(right, 0, n * sizeof(float));
            continue;
        }
        sounded = true;
        fs_->fluid_synth_write_float(synth_, int(n), left, 0, 1, right, 0, 1);
        if (channels == 1)
            for (size_t i = 0; i < n; ++i) left[i] = 0.5f * (left[i] + right[i]);
    }
    // The tail is stored once per call, handing the consumed slots back to the posting thread.
    tail_.store(tail, std::memory_order_release);
    silent_.store(!sounded, std::memory_order_release);
    return sounded;
}

}  // namespace lido
