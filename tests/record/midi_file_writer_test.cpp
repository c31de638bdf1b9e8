// Loops saved as a Standard MIDI File and read back with libsmf, as a DAW
// would read them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <smf.h>
}

#include "play/NoteName.h"
#include "play/VariableLengthQuantity.h"
#include "record/MidiFileWriter.h"

namespace {

using lido::LoopEvent;
using lido::LoopTrack;
// Short aliases for building LoopEvent lists inline.
constexpr auto On = LoopEvent::Type::NoteOn;
constexpr auto Off = LoopEvent::Type::NoteOff;

LoopTrack track(const std::string& instrument, std::vector<LoopEvent> events, bool muted = false) {
    LoopTrack t;
    t.instrument = instrument;
    t.events = std::move(events);
    t.muted = muted;
    return t;
}

// One read-back MIDI track: its name, its note-on and note-off events, and the time of its
// end-of-track marker.
struct ReadBack {
    std::string name;
    std::vector<std::tuple<double, int, int, int>> notes;  // seconds, status, note, velocity
    double endSeconds = 0;
};

std::vector<ReadBack> readWithLibsmf(const std::vector<uint8_t>& bytes, int& format, double& lengthSeconds) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("loop.mid").toStdString();
    // smf_load reads from a path, so the bytes go to a file inside a temporary directory that is
    // removed once the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    smf_t* smf = smf_load(path.c_str());
    EXPECT_NE(smf, nullptr);
    std::vector<ReadBack> tracks;
    if (!smf) return tracks;
    format = smf->format;
    lengthSeconds = smf_get_length_seconds(smf);
    // libsmf numbers tracks from 1, and the first one is the tempo track.
    for (int i = 1; i <= smf->number_of_tracks; ++i) {
        smf_track_t* t = smf_get_track_by_number(smf, i);
        ReadBack r;
        while (smf_event_t* e = smf_track_get_next_event(t)) {
            if (smf_event_is_metadata(e)) {
                // Meta type 0x03 is a track name; the text starts at offset 3, after FF, the type
                // byte and a one-byte length.
                if (e->midi_buffer[1] == 0x03) r.name.assign(reinterpret_cast<char*>(e->midi_buffer) + 3, e->midi_buffer_length - 3);
                if (e->midi_buffer[1] == 0x2F) r.endSeconds = e->time_seconds;
                continue;
            }
            // The upper nibble selects note-on or note-off. The full status byte is kept, so the
            // channel in the low nibble can also be checked.
            const int status = e->midi_buffer[0] & 0xF0;
            if (status == 0x90 || status == 0x80)
                r.notes.emplace_back(e->time_seconds, e->midi_buffer[0], e->midi_buffer[1], e->midi_buffer[2]);
        }
        tracks.push_back(r);
    }
    smf_delete(smf);
    return tracks;
}

TEST(MidiFileWriter, NoteNames) {
    struct Case {
        const char* name;
        int midi;
    } cases[] = {{"C4", 60}, {"A4", 69}, {"F#3", 54}, {"C-1", 0}, {"B9", -1}, {"H4", -1}, {"C", -1}, {"C#-1", 1}, {"G9", 127}};
    for (const Case& c : cases) EXPECT_EQ(lido::play::noteNumber(c.name), c.midi) << c.name;
}

TEST(MidiFileWriter, VariableLengthQuantities) {
    struct Case {
        uint32_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {{0, {0x00}}, {0x7F, {0x7F}}, {0x80, {0x81, 0x00}}, {0x3FFF, {0xFF, 0x7F}}, {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        lido::play::writeVariableLength(out, c.value);
        EXPECT_EQ(out, c.bytes) << c.value;
    }
}

TEST(MidiFileWriter, LoopsReadBackWithTheirEventsTimesAndNames) {
    const std::vector<LoopTrack> tracks = {
        track("piano", {{0, On, "C4", 0.8, 0}, {250, Off, "C4", 0, 0}, {1333, On, "A4", 1.0, 0}, {1999, Off, "A4", 0, 0}}),
        track("sitar", {{10, On, "E4", 0.5, 0}}, true),  // muted: left out
        // A folded take: its note-off wrapped to before its note-on, and a
        // note still held at the end of the loop.
        track("drums", {{1500, On, "C3", 0.8, 0}, {100, Off, "C3", 0, 0}, {777, On, "D3", 0.4, 0}}),
    };
    int format = -1;
    double length = 0;
    // The 2000 ms loop length sets where each track ends, so libsmf reports a length of 2.0 s.
    const auto read = readWithLibsmf(lido::loopsToMidi(tracks, 2000), format, length);
    EXPECT_EQ(format, 1);
    ASSERT_EQ(read.size(), 3u);  // tempo track + two unmuted tracks
    EXPECT_NEAR(length, 2.0, 0.001);

    // Track names come back capitalised.
    EXPECT_EQ(read[1].name, "Piano");
    using N = std::tuple<double, int, int, int>;
    // Velocities scale by 127 and are rounded: 0.8 gives 102 and 1.0 gives 127. Note-offs carry
    // velocity 0.
    const std::vector<N> piano = {{0.0, 0x90, 60, 102}, {0.25, 0x80, 60, 0}, {1.333, 0x90, 69, 127}, {1.999, 0x80, 69, 0}};
    ASSERT_EQ(read[1].notes.size(), piano.size());
    for (size_t i = 0; i < piano.size(); ++i) {
        EXPECT_NEAR(std::get<0>(read[1].notes[i]), std::get<0>(piano[i]), 0.001) << i;
        EXPECT_EQ(std::get<1>(read[1].notes[i]), std::get<1>(piano[i])) << i;
        EXPECT_EQ(std::get<2>(read[1].notes[i]), std::get<2>(piano[i])) << i;
        EXPECT_EQ(std::get<3>(read[1].notes[i]), std::get<3>(piano[i])) << i;
    }
    EXPECT_NEAR(read[1].endSeconds, 2.0, 0.001);

    EXPECT_EQ(read[2].name, "Drums");
    // The drums use status 0x99/0x89, which is channel 10, and their events come back sorted by
    // time: D3 at 0.777 s with 0.4 giving 51, then C3. There is no note-off at 0.1 s; both C3 and
    // the held D3 are released at 2.0 s.
    const std::vector<N> drums = {{0.777, 0x99, 50, 51}, {1.5, 0x99, 48, 102}, {2.0, 0x89, 48, 0}, {2.0, 0x89, 50, 0}};
    ASSERT_EQ(read[2].notes.size(), drums.size());
    for (size_t i = 0; i < drums.size(); ++i) {
        EXPECT_NEAR(std::get<0>(read[2].notes[i]), std::get<0>(drums[i]), 0.001) << i;
        EXPECT_EQ(std::get<1>(read[2].notes[i]), std::get<1>(drums[i])) << i;
        // Drum velocities are checked only through the expected list and are not compared in this
        // loop.
        EXPECT_EQ(std::get<2>(read[2].notes[i]), std::get<2>(drums[i])) << i;
    }
}

}  // namespace
