#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lido::play {

// One part of a MIDI file that the player does not play: the notes of one
// track on one channel.
struct BandPart {
    size_t track = 0;
    int channel = 0;  // 0-15; 9 is the drum channel
    std::string name;
    size_t noteCount = 0;
    bool drums() const { return channel == 9; }
};

// One channel message of the accompaniment at its place in the song.
struct BandEvent {
    double beat = 0;        // song beats, as the chart's note times
    uint32_t part = 0;      // index into Band::parts; kAllParts for a controller or program
    uint8_t status = 0;     // with the channel in its low four bits
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    static constexpr uint32_t kAllParts = 0xFFFFFFFF;
    bool isNoteOn() const { return (status & 0xF0) == 0x90; }
    bool isNoteOff() const { return (status & 0xF0) == 0x80; }
    int channel() const { return status & 0x0F; }
};

// The rest of a MIDI file, made ready to sound beside the player: every
// channel message of the file's other parts, with the song's beats. At one
// beat, controllers and programs come first, then the notes that end, then
// the notes that start, so a note struck again is never cut by its own end.
struct Band {
    std::vector<BandPart> parts;
    std::vector<BandEvent> events;
    // Every (bank, program) the file may select, drum kits as bank 128: what
    // the synthesizer must have in memory before it plays.
    std::vector<std::pair<int, int>> presets;
    // Where the last event falls.
    double end() const { return events.empty() ? 0 : events.back().beat; }
};

}  // namespace lido::play
