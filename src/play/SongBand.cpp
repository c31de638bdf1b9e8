/*
 * Plays a MIDI file's other parts through an AccompanimentSynth in step with the player's
 * transport. update, called each frame, builds the audio source and gain once the engine has a
 * master gain, keeps an AudioClockMap from monotonic ms to audio frames, and publishes that
 * mapping to the synth. restart places the cursor in the band's beat-sorted events and chases the
 * controller state at that point; schedule then posts events up to kLookAheadMs ahead, and in a
 * loop ends every note at the loop's end and chases again for each new pass. onChange follows the
 * player's starts, stops and retimings, and mutes drop note-ons of muted parts.
 */
#include "play/SongBand.h"

#include <algorithm>
#include <limits>
#include <map>

#include "audio/AudioEngine.h"
#include "webaudio/WebAudio.h"

namespace lido::play {

namespace {

// Tolerance for comparing beats, so an event at 3.9999999999 counts as at beat 4.
constexpr double kSameBeat = 1e-9;
constexpr int kDrumChannel = 9;
// Controllers the chase sets by hand or leaves alone: bank select, data
// entry and the parameter numbers it goes with, channel mode messages.
bool chasedByHand(int controller) {
    // Bank select 0 is replayed on its own, and 32, 6, 38 and 96–101 only as the pitch-bend range;
    // 120 and above are channel mode messages, never replayed as controller values.
    return controller == 0 || controller == 6 || controller == 32 || controller == 38 ||
           (controller >= 96 && controller <= 101) || controller >= 120;
}

}  // namespace

SongBand::SongBand(SongPlayer& player, Scheduler& scheduler) : player_(player), scheduler_(scheduler) {}

// Silences the synth and detaches it from the source before the nodes are disconnected.
SongBand::~SongBand() {
    if (synth_) synth_->cut();
    if (source_) {
        source_->setRenderer(nullptr);
        source_->disconnect();
    }
    if (gain_) gain_->disconnect();
}

void SongBand::setEngine(AudioEngine* engine) { engine_ = engine; }

void SongBand::setBand(std::shared_ptr<const Band> band, std::shared_ptr<AccompanimentSynth> synth) {
    if (synth_) synth_->cut();
    band_ = std::move(band);
    // A synth is kept only together with a band; the cleared cursor lets the next update restart
    // from the song's position.
    synth_ = band_ ? std::move(synth) : nullptr;
    cursor_ = {};
    chasedValid_ = false;
    const size_t parts = band_ ? band_->parts.size() : 0;
    mutes_.assign(parts, false);
    partKeys_.assign(parts, {});
    if (band_)
        for (const BandEvent& e : band_->events)
            if (e.isNoteOn() && e.part < parts) partKeys_[e.part].set(e.data1 & 127);
    if (source_) source_->setRenderer(synth_);
    // A band that arrives while the song runs joins it at the next frame.
}

void SongBand::setVolume(double percent) {
    volume_ = std::clamp(percent, 0.0, 100.0);
    if (gain_ && engine_ && engine_->ctx)
        gain_->gain().setTargetAtTime(float(volume_ / 100.0), engine_->ctx->currentTime(), 0.02);
}

void SongBand::setMuted(size_t part, bool muted) {
    if (part >= mutes_.size() || mutes_[part] == muted) return;
    mutes_[part] = muted;
    if (!synth_) return;
    synth_->setMuted(part, muted);
    // Which notes sound is not tracked, so muting sends a note-off at the current position for
    // every key the part ever uses.
    if (!muted || !running() || !cursor_.valid) return;
    // The part's notes that sound now end now.
    const double position = player_.transport().perfAt(scheduler_.monotonicMs());
    const int channel = band_->parts[part].channel;
    for (int key = 0; key < 128; ++key)
        if (partKeys_[part].test(size_t(key))) post(position, uint32_t(part), uint8_t(0x80 | channel), uint8_t(key), 0);
}

bool SongBand::running() const { return player_.state != SongPlayer::State::Idle; }

// Index of the first event not before `beat`, within kSameBeat; the events must be sorted by beat.
size_t SongBand::firstEventFrom(double beat) const {
    const auto& events = band_->events;
    return size_t(std::partition_point(events.begin(), events.end(),
                                       [beat](const BandEvent& e) { return e.beat < beat - kSameBeat; }) -
                  events.begin());
}

double SongBand::passSongStart(int pass) const {
    const SongTransport& t = player_.transport();
    return t.songAt(t.passStart(pass));
}

// Returns the synth's answer; a false leaves the caller's cursor where it is, to try again on a
// later call.
bool SongBand::post(double position, uint32_t part, uint8_t status, uint8_t data1, uint8_t data2) {
    AccompanimentSynth::Event e;
    e.position = position;
    e.part = part;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    return synth_->post(e);
}

double SongBand::frameOf(int pass, double songBeat) const {
    if (!clock_ || !clock_->valid()) return -1;
    const SongTransport& t = player_.transport();
    return clock_->frameAt(t.msAt(t.perfOf(pass, songBeat)));
}

// The anchor is the transport position now and its audio frame; positions advance rate / beatMs /
// framesPerMs per frame, e.g. rate 1, 500 ms beats and 48 frames per ms give 1/24000. No hold
// point means an infinite hold.
void SongBand::publish() {
    if (!synth_ || !clock_ || !clock_->valid()) return;
    const SongTransport& t = player_.transport();
    const double now = scheduler_.monotonicMs();
    AccompanimentSynth::Mapping m;
    m.running = running() && cursor_.valid;
    m.anchorPosition = t.perfAt(now);
    m.anchorFrame = clock_->frameAt(t.msAt(m.anchorPosition));
    m.positionsPerFrame = t.rate() / t.beatMs() / clock_->framesPerMs();
    m.hold = t.holdPoint().value_or(std::numeric_limits<double>::infinity());
    synth_->publish(m);
}

void SongBand::restart() {
    cursor_ = {};
    if (!ready() || !running() || !clock_) return;
    synth_->cut();
    const SongTransport& t = player_.transport();
    const double now = scheduler_.monotonicMs();
    const double position = t.perfAt(now);
    const int pass = t.passAt(position);
    cursor_.valid = true;
    cursor_.pass = pass;
    const auto& loop = t.loop();
    cursor_.end = loop ? firstEventFrom(loop->to) : band_->events.size();
    // From the pass's start when it has just begun, otherwise from here.
    double beat = passSongStart(pass);
    double at = t.passStart(pass);
    // Starts from the pass's first beat when the transport is within 1e-6 of it, otherwise from
    // the song beat under the transport now.
    if (position > at + 1e-6) {
        beat = t.songAt(position);
        at = position;
    }
    cursor_.next = firstEventFrom(beat);
    cursor_.chased = chase(beat, at);
    publish();
    schedule(t.perfAt(now + kLookAheadMs));
}

// A false return leaves cursor_.chased false, so schedule chases again before posting any event of
// the pass.
bool SongBand::beginPass(int pass) {
    const SongTransport& t = player_.transport();
    const double beat = passSongStart(pass);
    cursor_.pass = pass;
    cursor_.next = firstEventFrom(beat);
    cursor_.end = t.loop() ? firstEventFrom(t.loop()->to) : band_->events.size();
    cursor_.closed = false;
    cursor_.chased = chase(beat, t.passStart(pass));
    return cursor_.chased;
}

// Rebuilds the state to send only when the beat differs from the one last built, by replaying
// every event before the beat per channel.
bool SongBand::chase(double songBeat, double position) {
    if (!chasedValid_ || chasedBeat_ != songBeat) {
        struct Channel {
            bool used = false;
            int bank = -1, program = -1, bend = -1, pressure = -1;
            int rpnMsb = 127, rpnLsb = 127, bendRange = -1;
            std::array<int, 128> cc;
            Channel() { cc.fill(-1); }
        };
        std::array<Channel, 16> channels;
        // Notes sounding, per channel and key, oldest first: (velocity, part).
        std::map<int, std::vector<std::pair<int, uint32_t>>> sounding;
        const auto& events = band_->events;
        const size_t end = firstEventFrom(songBeat);
        // A channel counts as used if any event anywhere in the band is on it, so it is reset even
        // when it plays only later.
        for (const BandEvent& e : events) channels[size_t(e.channel())].used = true;
        for (size_t i = 0; i < end; ++i) {
            const BandEvent& e = events[i];
            Channel& c = channels[size_t(e.channel())];
            const int slot = e.channel() * 128 + (e.data1 & 127);
            switch (e.status & 0xF0) {
            case 0x90:
                // A note-on with velocity 0 is a note-off.
                if (e.data2 > 0) {
                    sounding[slot].push_back({e.data2, e.part});
                    break;
                }
                [[fallthrough]];
            case 0x80: {
                auto it = sounding.find(slot);
                // A note-off ends the oldest sounding instance of that key, so repeated note-ons
                // pair up first in, first out.
                if (it != sounding.end() && !it->second.empty()) it->second.erase(it->second.begin());
                break;
            }
            case 0xB0:
                if (e.data1 == 0) c.bank = e.data2;
                else if (e.data1 == 101) c.rpnMsb = e.data2;
                else if (e.data1 == 100) c.rpnLsb = e.data2;
                else if (e.data1 == 6 && c.rpnMsb == 0 && c.rpnLsb == 0) c.bendRange = e.data2;
                else if (e.data1 == 121) {
                    // Reset All Controllers (121) forgets recorded controllers, bend and pressure.
                    c.cc.fill(-1);
                    c.bend = c.pressure = -1;
                }
                if (!chasedByHand(e.data1)) c.cc[e.data1 & 127] = e.data2;
                break;
            case 0xC0:
                c.program = e.data1;
                break;
            case 0xD0:
                c.pressure = e.data1;
                break;
            case 0xE0:
                c.bend = (e.data1 & 127) | (e.data2 & 127) << 7;
                break;
            default:
                break;
            }
        }
        chased_.clear();
        auto add = [this](uint32_t part, int status, int data1, int data2) {
            AccompanimentSynth::Event e;
            e.part = part;
            e.status = uint8_t(status);
            e.data1 = uint8_t(data1);
            e.data2 = uint8_t(data2);
            chased_.push_back(e);
        };
        constexpr uint32_t kNoPart = AccompanimentSynth::kNoPart;
        for (int ch = 0; ch < 16; ++ch) {
            const Channel& c = channels[size_t(ch)];
            if (!c.used) continue;
            const int cc = 0xB0 | ch;
            // Per used channel: reset, bank and program, volume 100, pan 64, expression 127 and
            // sustain off unless set, recorded controllers, the bend range through RPN 0/0 and
            // back to the null RPN 127/127, bend, pressure.
            add(kNoPart, cc, 121, 0);
            add(kNoPart, cc, 0, std::max(0, c.bank));
            add(kNoPart, 0xC0 | ch, std::max(0, c.program), 0);
            const std::pair<int, int> defaults[] = {{7, 100}, {10, 64}, {11, 127}, {64, 0}};
            for (const auto& [number, value] : defaults)
                if (c.cc[size_t(number)] < 0) add(kNoPart, cc, number, value);
            for (int number = 1; number < 120; ++number)
                if (c.cc[size_t(number)] >= 0) add(kNoPart, cc, number, c.cc[size_t(number)]);
            if (c.bendRange >= 0) {
                add(kNoPart, cc, 101, 0);
                add(kNoPart, cc, 100, 0);
                add(kNoPart, cc, 6, c.bendRange);
                add(kNoPart, cc, 101, 127);
                add(kNoPart, cc, 100, 127);
            }
            const int bend = c.bend >= 0 ? c.bend : 8192;
            // Bend split into 7-bit halves; with no bend seen, 8192 gives 0 and 64, the centre.
            add(kNoPart, 0xE0 | ch, bend & 127, bend >> 7);
            if (c.pressure >= 0) add(kNoPart, 0xD0 | ch, c.pressure, 0);
        }
        // Notes held across the start sound from it (drums are struck, not held).
        for (const auto& [slot, notes] : sounding) {
            const int ch = slot / 128;
            if (ch == kDrumChannel) continue;
            for (const auto& [velocity, part] : notes) add(part, 0x90 | ch, slot % 128, velocity);
        }
        chasedBeat_ = songBeat;
        chasedValid_ = true;
    }
    // All or nothing: when the queue lacks room for the whole set nothing is posted and the caller
    // retries.
    if (synth_->queueRoom() < chased_.size()) return false;
    for (AccompanimentSynth::Event e : chased_) {
        // Held notes of muted parts are left out; state events carry kNoPart and always go.
        if ((e.status & 0xF0) == 0x90 && muted(e.part)) continue;
        e.position = position;
        synth_->post(e);
    }
    return true;
}

void SongBand::schedule(double until) {
    if (!cursor_.valid || !synth_) return;
    const SongTransport& t = player_.transport();
    const auto& events = band_->events;
    for (;;) {
        if (!cursor_.chased) {
            if (!chase(passSongStart(cursor_.pass), t.passStart(cursor_.pass))) return;
            cursor_.chased = true;
        }
        while (cursor_.next < cursor_.end) {
            const BandEvent& e = events[cursor_.next];
            const double position = t.perfOf(cursor_.pass, e.beat);
            if (position > until + kSameBeat) return;
            // Only note-ons of muted parts are skipped, so their note-offs still arrive.
            if (!(e.isNoteOn() && muted(e.part)) && !post(position, e.part, e.status, e.data1, e.data2)) return;
            ++cursor_.next;
        }
        const auto& loop = t.loop();
        if (!loop) return;
        if (!cursor_.closed) {
            // Every note of the band ends where the loop does.
            const double position = t.perfOf(cursor_.pass, loop->to);
            if (position > until + kSameBeat) return;
            // The close needs 32 slots: sustain off (64) and all notes off (123) on each of 16
            // channels.
            if (synth_->queueRoom() < 32) return;
            for (int ch = 0; ch < 16; ++ch) {
                post(position, AccompanimentSynth::kNoPart, uint8_t(0xB0 | ch), 64, 0);
                post(position, AccompanimentSynth::kNoPart, uint8_t(0xB0 | ch), 123, 0);
            }
            cursor_.closed = true;
        }
        // The next pass begins only once its start lies inside the look-ahead window.
        if (t.passStart(cursor_.pass + 1) > until + kSameBeat) return;
        if (!beginPass(cursor_.pass + 1)) return;
    }
}

void SongBand::onChange(SongPlayer::Change change) {
    if (!synth_) return;
    switch (change) {
    case SongPlayer::Change::Started:
        restart();
        break;
    // Stopping silences the synth and clears the cursor, so a later start chases afresh.
    case SongPlayer::Change::Stopped:
        synth_->cut();
        cursor_ = {};
        break;
    case SongPlayer::Change::Retimed:
    case SongPlayer::Change::Held:
    case SongPlayer::Change::Released:
        publish();
        if (cursor_.valid) schedule(player_.transport().perfAt(scheduler_.monotonicMs() + kLookAheadMs));
        break;
    }
}

void SongBand::update() {
    if (!engine_ || !engine_->ctx) return;
    wa::BaseAudioContext& ctx = *engine_->ctx;
    // The source and gain are built once, after the engine has a master gain to connect to.
    if (!source_ && engine_->masterGain) {
        source_ = ctx.createHostedSource(2);
        gain_ = ctx.createGain();
        gain_->gain().setValue(float(volume_ / 100.0));
        source_->connect(*gain_);
        gain_->connect(*engine_->masterGain);
        source_->setRenderer(synth_);
    }
    const double now = scheduler_.monotonicMs();
    if (!clock_) clock_ = std::make_unique<AudioClockMap>(ctx.sampleRate());
    // The mapping is republished only when the clock map reports a change.
    if (clock_->observe(now, ctx.currentFrame())) publish();
    if (!ready() || !running()) return;
    // No cursor after setBand or a stop: restart places one and schedules.
    if (!cursor_.valid) {
        restart();
        return;
    }
    schedule(player_.transport().perfAt(now + kLookAheadMs));
}

}  // namespace lido::play
