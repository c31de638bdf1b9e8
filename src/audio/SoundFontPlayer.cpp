#include "audio/SoundFontPlayer.h"

#include "audio/FluidSynthApi.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace lido {

namespace {

constexpr int kMelodicChannel = 0;
constexpr int kDrumChannel = 9;  // General MIDI's percussion channel
constexpr int kDrumBank = 128;
// Voices, not notes: a sampled note often plays two (left and right samples).
constexpr int kPolyphony = 256;
// FluidSynth's output level; at 0.2, its default, a played note sits well
// below the synthesized voices in the master chain.
constexpr double kGain = 0.6;

// Keys tried in turn for a first sound: middle C, then others a narrow
// preset (a kit's drums, a bass) might cover instead.
constexpr int kProbeKeys[] = {60, 69, 48, 72, 36, 38, 42, 84, 24, 96};
constexpr int kProbeVelocity = 100;
constexpr int kProbeBlockFrames = 512;
constexpr int kProbeBlocks = 12;  // about 0.13 s a key at 48 kHz
constexpr float kAudible = 1e-4f;  // -80 dBFS

// Whether the preset on the channel makes any sound: a note rendered
// offline, before the player is handed out. A preset can be there and stay
// silent (the synthesizer disables samples it cannot use). Leaves every voice
// stopped.
bool soundsANote(const FluidSynthApi& fs, fluid_synth_t* synth, int channel) {
    std::vector<float> left(kProbeBlockFrames), right(kProbeBlockFrames);
    for (int key : kProbeKeys) {
        bool heard = false;
        if (fs.fluid_synth_noteon(synth, channel, key, kProbeVelocity) == FLUID_OK) {
            for (int block = 0; block < kProbeBlocks && !heard; ++block) {
                fs.fluid_synth_write_float(synth, kProbeBlockFrames, left.data(), 0, 1, right.data(), 0, 1);
                for (int i = 0; i < kProbeBlockFrames && !heard; ++i)
                    heard = std::abs(left[i]) > kAudible || std::abs(right[i]) > kAudible;
            }
        }
        fs.fluid_synth_all_sounds_off(synth, channel);
        fs.fluid_synth_write_float(synth, kProbeBlockFrames, left.data(), 0, 1, right.data(), 0, 1);
        if (heard) return true;
    }
    return false;
}

fluid_preset_t* findPreset(const FluidSynthApi& fs, fluid_sfont_t* sfont, const PresetRequest& want) {
    if (!want.preferredName.empty()) {
        fs.fluid_sfont_iteration_start(sfont);
        while (fluid_preset_t* p = fs.fluid_sfont_iteration_next(sfont)) {
            const char* name = fs.fluid_preset_get_name(p);
            if (fs.fluid_preset_get_banknum(p) == want.bank && name &&
                std::string_view(name).find(want.preferredName) != std::string_view::npos)
                return p;
        }
    }
    if (want.program < 0 || want.program > 127) return nullptr;
    return fs.fluid_sfont_get_preset(sfont, want.bank, want.program);
}

}  // namespace

SoundFontPlayer::Loaded SoundFontPlayer::load(const std::string& path, const PresetRequest* preset, float sampleRate) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return {nullptr, "no SoundFont at " + (path.empty() ? std::string("(no path)") : path) +
                             ": install fluid-soundfont-gm or choose one"};
    if (!std::ifstream(path, std::ios::binary).good()) return {nullptr, "the SoundFont " + path + " cannot be read"};

    std::string why;
    const FluidSynthApi* api = fluidSynth(&why);
    if (!api) return {nullptr, "FluidSynth, which plays SoundFonts, cannot be loaded (" + why + ")"};
    const FluidSynthApi& fs = *api;
    std::shared_ptr<SoundFontPlayer> player(new SoundFontPlayer());
    player->fs_ = api;
    player->settings_ = newRenderThreadSettings(fs, sampleRate, kPolyphony, kGain);
    fluid_settings_t* s = player->settings_;
    player->synth_ = fs.new_fluid_synth(s);
    if (!player->synth_) return {nullptr, "the SoundFont synthesizer could not be created"};

    // No preset is put on any channel here: that would read the samples of
    // the piano and the standard kit for nothing.
    const int sfontId = fs.fluid_synth_sfload(player->synth_, path.c_str(), 0);
    if (sfontId == FLUID_FAILED) return {nullptr, path + " is not a SoundFont that can be read"};
    if (!preset) return {player, {}};

    fluid_sfont_t* sfont = fs.fluid_synth_get_sfont_by_id(player->synth_, sfontId);
    fluid_preset_t* chosen = sfont ? findPreset(fs, sfont, *preset) : nullptr;
    if (!chosen)
        return {nullptr, path + " has no preset for bank " + std::to_string(preset->bank) + " program " +
                             std::to_string(preset->program)};
    player->bank_ = fs.fluid_preset_get_banknum(chosen);
    player->program_ = fs.fluid_preset_get_num(chosen);
    player->presetName_ = fs.fluid_preset_get_name(chosen) ? fs.fluid_preset_get_name(chosen) : "";
    player->channel_ = player->bank_ == kDrumBank ? kDrumChannel : kMelodicChannel;
    if (fs.fluid_synth_program_select(player->synth_, player->channel_, sfontId, player->bank_, player->program_) !=
        FLUID_OK)
        return {nullptr, "the samples of \"" + player->presetName_ + "\" in " + path + " could not be read"};
    if (!soundsANote(fs, player->synth_, player->channel_))
        return {nullptr, "\"" + player->presetName_ + "\" in " + path + " makes no sound"};
    return {player, {}};
}

SoundFontPlayer::~SoundFontPlayer() {
    if (!fs_) return;
    const FluidSynthApi& fs = *fs_;
    if (synth_) fs.delete_fluid_synth(synth_);
    if (settings_) fs.delete_fluid_settings(settings_);
}

void SoundFontPlayer::noteOn(int key, int velocity) {
    const FluidSynthApi& fs = *fs_;
    fs.fluid_synth_noteon(synth_, channel_, std::clamp(key, 0, 127), std::clamp(velocity, 0, 127));
}

void SoundFontPlayer::noteOff(int key) { fs_->fluid_synth_noteoff(synth_, channel_, std::clamp(key, 0, 127)); }

bool SoundFontPlayer::render(float* const* planes, int channels, size_t frames) {
    const FluidSynthApi& fs = *fs_;
    if (fs.fluid_synth_get_active_voice_count(synth_) == 0) {
        silent_.store(true, std::memory_order_release);
        return false;
    }
    silent_.store(false, std::memory_order_release);
    if (channels >= 2) {
        fs.fluid_synth_write_float(synth_, static_cast<int>(frames), planes[0], 0, 1, planes[1], 0, 1);
        return true;
    }
    for (size_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min(frames - done, scratch_.size()));
        fs.fluid_synth_write_float(synth_, n, planes[0] + done, 0, 1, scratch_.data(), 0, 1);
        done += static_cast<size_t>(n);
    }
    return true;
}

std::vector<std::pair<int, int>> SoundFontPlayer::soundingNotes() const {
    const FluidSynthApi& fs = *fs_;
    std::vector<fluid_voice_t*> voices(kPolyphony, nullptr);
    fs.fluid_synth_get_voicelist(synth_, voices.data(), kPolyphony, -1);
    std::vector<std::pair<int, int>> notes;
    for (fluid_voice_t* v : voices) {
        if (!v) break;
        if (!fs.fluid_voice_is_on(v)) continue;
        const std::pair<int, int> note{fs.fluid_voice_get_actual_key(v), fs.fluid_voice_get_actual_velocity(v)};
        if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
    }
    return notes;
}

}  // namespace lido
