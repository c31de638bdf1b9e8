// Play-along figures: one full highway frame of the densest built-in chart on
// a 1200 x 220 canvas; one frame of the game (step and highway) in a song of
// 100 000 notes; the import of a 1 MB MIDI file and of a 16 MB one of notes
// stacked on one key.
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <clocale>
#include <ctime>
#include <cstdio>
#include <vector>

#include "play/MidiImport.h"
#include "play/SongCatalogue.h"
#include "play/SongPlayer.h"
#include "play/VariableLengthQuantity.h"
#include "time/VirtualScheduler.h"

namespace {

// CPU time of the process (all its threads, Qt's painting pool included):
// on a shared machine the wall clock measures the other processes as much
// as this code.
struct Clock {
    using time_point = double;
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
};

double msSince(double start) { return Clock::now() - start; }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double highwayFrameMs() {
    const lido::play::Song* densest = nullptr;
    for (const auto& song : lido::play::songCatalogue())
        if (!densest || song.notes.size() / song.length() > densest->notes.size() / densest->length()) densest = &song;
    lido::VirtualScheduler scheduler;
    lido::play::SongPlayer player(scheduler, nullptr, nullptr);
    player.load(*densest);
    player.inputMode = "lid";  // the lid lane too: every element of a frame
    player.start();
    scheduler.advance(4 * player.beatDuration + densest->length() / 2 * player.beatDuration);
    player.update();
    QImage image(1200, 220, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 50; ++i) player.render(&image);  // warm the font caches
    // The best of five medians of 200 frames: what the drawing costs, with
    // as little as can be of what else the machine is doing.
    double best = 1e9;
    for (int batch = 0; batch < 5; ++batch) {
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            player.render(&image);
            times.push_back(msSince(start));
        }
        best = std::min(best, median(times));
    }
    std::fprintf(stderr, "highway: %s, %zu notes over %.1f beats\n", densest->id.c_str(), densest->notes.size(),
                 densest->length());
    return best;
}

std::vector<uint8_t> oneMegabyteMidiFile() {
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 16, 0x01, 0xE0};
    for (int t = 0; t < 16; ++t) {
        std::vector<uint8_t> track;
        track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
        uint8_t status = 0;
        for (int i = 0; track.size() < 65000; ++i) {
            const uint8_t on = uint8_t(0x90 | (t % 9));
            lido::play::writeVariableLength(track, i % 7 == 0 ? 480 : 120);
            if (status != on) {
                status = on;  // running status after the first
                track.push_back(on);
            }
            track.push_back(uint8_t(36 + (i / 2 * 7 + t) % 60));  // on, then off (velocity 0)
            track.push_back(i % 2 ? 0 : 90);
            if (i % 500 == 499) {
                track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80});  // a tempo change
                status = 0;
            }
        }
        track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        const uint32_t n = uint32_t(track.size());
        file.insert(file.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

double midiImportMs() {
    const auto bytes = oneMegabyteMidiFile();
    std::vector<double> times;
    size_t notes = 0;
    for (int i = 0; i < 7; ++i) {
        const auto start = Clock::now();
        const auto imported = lido::play::importMidiSong(bytes.data(), bytes.size(), "bench.mid");
        times.push_back(msSince(start));
        notes = imported.song.notes.size();
        if (!imported.ok()) std::fprintf(stderr, "import failed: %s\n", imported.error.c_str());
    }
    std::fprintf(stderr, "midi: %zu bytes, melody of %zu notes\n", bytes.size(), notes);
    return *std::min_element(times.begin(), times.end());
}

// A frame of the game in autoplay, halfway through a 100 000-note song of
// four notes a beat over eight lanes: the song player's step and the
// highway, as the display loop runs them.
double longSongFrameUs() {
    lido::play::Song song;
    song.id = "long";
    song.bpm = 120;
    const char* names[] = {"C4", "D4", "E4", "F4", "G4", "A4", "B4", "C5"};
    for (int i = 0; i < 100000; ++i) song.notes.push_back({i * 0.25, names[(i * 3) % 8], 0.25});
    lido::VirtualScheduler scheduler;
    lido::play::SongPlayer player(scheduler, nullptr, nullptr);
    player.load(song);
    player.inputMode = "autoplay";
    player.start();
    scheduler.advance(4 * player.beatDuration + 12500 * player.beatDuration);
    QImage image(1200, 220, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 50; ++i) {  // warm the font caches
        scheduler.advance(1000.0 / 60);
        player.update();
        player.render(&image);
    }
    double best = 1e9;
    for (int batch = 0; batch < 5; ++batch) {
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            scheduler.advance(1000.0 / 60);
            const auto start = Clock::now();
            player.update();
            player.render(&image);
            times.push_back(msSince(start));
        }
        best = std::min(best, median(times));
    }
    std::fprintf(stderr, "long song: %d notes, %d hit so far\n", player.totalNotes, player.hits);
    return best * 1000;
}

// 2.8 million note-ons on one key, then their note-offs: 16 MB.
double stackedImportMs() {
    std::vector<uint8_t> track = {0x00, 0x90, 60, 100};
    const size_t half = (lido::play::kMaxMidiFileBytes - 40) / 2;
    while (track.size() < half) track.insert(track.end(), {0x00, 60, 100});
    while (track.size() < lido::play::kMaxMidiFileBytes - 40) track.insert(track.end(), {0x01, 60, 0});
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    const uint32_t n = uint32_t(track.size());
    file.insert(file.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    file.insert(file.end(), track.begin(), track.end());
    track = {};
    double best = 1e9;
    size_t notes = 0;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const auto imported = lido::play::importMidiSong(file.data(), file.size(), "stacked.mid");
        best = std::min(best, msSince(start));
        notes = imported.song.notes.size();
    }
    std::fprintf(stderr, "stacked: %zu bytes, %zu notes\n", file.size(), notes);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");  // the figures keep their dot in every locale
    std::printf("highway.frame_ms: %.3f ms\n", highwayFrameMs());
    std::printf("midi.import_ms: %.2f ms\n", midiImportMs());
    std::printf("play.frame_us: %.1f us\n", longSongFrameUs());
    std::printf("midi.stacked_16mb_import_ms: %.0f ms\n", stackedImportMs());
    return 0;
}
