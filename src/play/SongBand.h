#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AccompanimentSynth.h"
#include "audio/AudioClockMap.h"
#include "play/Band.h"
#include "play/SongPlayer.h"
#include "time/Scheduler.h"

namespace lido {
class AudioEngine;
}
namespace wa {
class GainNode;
class HostedSourceNode;
}

namespace lido::play {

// The rest of a MIDI file played as a band beside the player: the file's
// other parts, fed to a General MIDI synthesizer on the audio clock. Every
// display frame it queues what the song reaches in the next moments, placed
// by position on the song's transport, and tells the synthesizer how the
// transport falls on the audio clock; so the band follows the tempo, the
// waits and the loop of the song player, and stops dead on STOP. A loop pass
// begins with the state of every channel (program, controllers, pitch bend,
// notes held across the start) as the file has it there.
class SongBand {
public:
    SongBand(SongPlayer& player, Scheduler& scheduler);
    ~SongBand();
    SongBand(const SongBand&) = delete;
    SongBand& operator=(const SongBand&) = delete;

    // Where the band sounds (the engine's master gain); before audio has
    // started, nowhere.
    void setEngine(AudioEngine* engine);
    // The band of the loaded song and the synthesizer loaded for it (either
    // may be null: no band). Mutes start off.
    void setBand(std::shared_ptr<const Band> band, std::shared_ptr<AccompanimentSynth> synth);
    const std::shared_ptr<const Band>& band() const { return band_; }
    bool ready() const { return synth_ != nullptr && band_ != nullptr; }

    // Percent, 0 to 100.
    void setVolume(double percent);
    void setMuted(size_t part, bool muted);
    bool muted(size_t part) const { return part < mutes_.size() && mutes_[part]; }

    // The song player's changes; the owner forwards them.
    void onChange(SongPlayer::Change change);
    // Once per display frame.
    void update();

    // The audio frame at which the band sounds a song beat of a pass, as
    // things stand (no clock yet: -1).
    double frameOf(int pass, double songBeat) const;

    // How far ahead events are queued.
    static constexpr double kLookAheadMs = 150;
    // The default level of the band.
    static constexpr double kDefaultVolume = 70;

private:
    struct Cursor {
        bool valid = false;
        int pass = 0;
        size_t next = 0;        // the next event to queue
        size_t end = 0;         // the pass's last event + 1
        bool chased = false;    // the pass's starting state has been queued
        bool closed = false;    // the loop's end has been queued
    };
    void restart();
    void publish();
    void schedule(double untilPosition);
    bool beginPass(int pass);
    // The state of every channel at a song beat, as events at `position`.
    bool chase(double songBeat, double position);
    double passSongStart(int pass) const;
    bool post(double position, uint32_t part, uint8_t status, uint8_t data1, uint8_t data2);
    size_t firstEventFrom(double beat) const;
    bool running() const;

    SongPlayer& player_;
    Scheduler& scheduler_;
    AudioEngine* engine_ = nullptr;
    std::shared_ptr<const Band> band_;
    std::shared_ptr<AccompanimentSynth> synth_;
    std::shared_ptr<wa::HostedSourceNode> source_;
    std::shared_ptr<wa::GainNode> gain_;
    std::unique_ptr<AudioClockMap> clock_;
    std::vector<bool> mutes_;
    std::vector<std::bitset<128>> partKeys_;  // the keys each part plays
    double volume_ = kDefaultVolume;
    Cursor cursor_;
    // The last chase, kept for the loop's next pass.
    double chasedBeat_ = 0;
    std::vector<AccompanimentSynth::Event> chased_;
    bool chasedValid_ = false;
};

}  // namespace lido::play
