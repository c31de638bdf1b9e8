// Sampled variants from the system's General MIDI SoundFont, rendered on an
// offline context in lock-step with a virtual scheduler.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "AudioRig.h"
#include "Signal.h"
#include "TinySoundFont.h"
#include "audio/SampledInstrument.h"
#include "audio/SoundFontLoader.h"
#include "audio/SoundFontLocation.h"
#include "audio/SoundVariants.h"

namespace {

using lido::SampledInstrument;
using lido::test::AudioRig;

// The expected numbers follow 12 × (octave + 1) + semitone: A4 is 12 × 5 + 9 = 69 and G#9 is 12 ×
// 10 + 8 = 128, one above the MIDI range, yet still accepted. Every name that is not one letter A
// to G, an optional '#' and one digit falls back to 60.
TEST(SoundVariants, NoteNamesToMidiNumbers) {
    const struct {
        const char* note;
        int midi;
    } cases[] = {
        {"C4", 60}, {"A4", 69}, {"C3", 48}, {"C#3", 49}, {"B4", 71}, {"C0", 12}, {"G#9", 128},
        // Octave -1 and anything else that is not letter, '#', one digit.
        {"C-1", 60}, {"B-1", 60}, {"H4", 60}, {"Db4", 60}, {"E#4", 60}, {"C10", 60}, {"c4", 60}, {"", 60}, {"#4", 60},
    };
    for (const auto& c : cases) EXPECT_EQ(lido::noteToMidi(c.note), c.midi) << c.note;
}

// Labels must come back in table order, and every key must start with its instrument and a colon.
// A prefix such as "pian" matches nothing, so lookup is by the whole instrument name.
TEST(SoundVariants, EachInstrumentListsItsVariantsInOrder) {
    const struct {
        const char* instrument;
        std::vector<std::string> labels;
    } cases[] = {
        {"harmonium", {"Drawbar Organ", "Church Organ", "Rock Organ", "Reed Organ", "Percussive Organ"}},
        {"guitar",
         {"Nylon Guitar", "Steel Guitar", "Electric Clean", "Jazz Guitar", "Muted Guitar", "Overdriven", "Distortion"}},
        {"piano", {"Grand Piano", "Electric Piano", "Bright Piano", "Honky-Tonk"}},
        {"sitar", {"Sampled Sitar", "String Ensemble", "Pizzicato", "Tremolo Strings"}},
        {"drums", {"Drum Machine", "Synth Drums", "Taiko"}},
    };
    size_t total = 0;
    for (const auto& c : cases) {
        std::vector<std::string> labels;
        for (const auto& [key, label] : lido::variantsForInstrument(c.instrument)) {
            // A key with no colon gives npos from find, so substr keeps the whole key and compares
            // it as the instrument.
            EXPECT_EQ(key.substr(0, key.find(':')), c.instrument);
            labels.push_back(label);
        }
        EXPECT_EQ(labels, c.labels) << c.instrument;
        total += labels.size();
    }
    // The counts 5 + 7 + 4 + 4 + 3 = 23 must equal the table size, so no variant belongs to an
    // instrument outside these five.
    EXPECT_EQ(total, lido::soundVariantTable().size());
    EXPECT_TRUE(lido::variantsForInstrument("pian").empty());
}

// Drives the lock-step until the adapter's load has resolved (real time
// passes on the loading thread meanwhile).
struct SampledRig {
    AudioRig rig{40};
    // One loader, built from the default SoundFont path, serves every adapter this rig loads.
    lido::SoundFontLoader loader{lido::defaultSoundFontPath()};

    // The rig is started before any adapter is built, so play() can render from the first load on.
    SampledRig() { rig.start(); }

    // Returns the adapter even when loading failed or timed out, so callers still check loaded and
    // loadError().
    std::unique_ptr<SampledInstrument> load(const std::string& key) {
        auto adapter = std::make_unique<SampledInstrument>(rig.engine, rig.scheduler, loader, key);
        std::optional<bool> result;
        adapter->whenLoaded([&result](bool ok) { result = ok; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Each pass gives the loading thread 3 ms of wall time and renders 10 ms of audio. The 20
        // s deadline bounds a load that never resolves, and the EXPECT below then reports it.
        while (!result && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            rig.play(10);
        }
        EXPECT_TRUE(result.has_value()) << key << " never finished loading";
        return adapter;
    }
    // RMS of the left output over the last `ms`.
    double level(double ms) const {
        // Points n frames back from the current write position, which needs now() to be at least
        // n.
        const size_t n = AudioRig::frames(ms);
        return lido::test::rms(rig.output() + rig.now() - n, n);
    }
};

// All 23 variants come from the SoundFont on disk, each from the preset its
// General MIDI program names; the drum machine finds the TR-808 kit.
TEST(SampledInstrument, EveryVariantLoadsItsGeneralMidiPreset) {
    SampledRig s;
    const struct {
        const char* key;
        int bank, program;
    } expected[] = {
        {"piano:grand", 0, 0},         {"piano:electric", 0, 4},         {"piano:bright", 0, 1},
        {"piano:honkytonk", 0, 3},     {"guitar:nylon", 0, 24},          {"guitar:steel", 0, 25},
        {"guitar:electric-clean", 0, 27}, {"guitar:electric-jazz", 0, 26}, {"guitar:electric-muted", 0, 28},
        {"guitar:overdriven", 0, 29},  {"guitar:distortion", 0, 30},     {"harmonium:drawbar", 0, 16},
        {"harmonium:church", 0, 19},   {"harmonium:rock", 0, 18},        {"harmonium:reed", 0, 20},
        {"harmonium:percussive", 0, 17}, {"sitar:sampled", 0, 104},      {"sitar:strings", 0, 48},
        {"sitar:pizzicato", 0, 45},    {"sitar:tremolo", 0, 44},         {"drums:machine", 128, 25},
        {"drums:synth", 0, 118},       {"drums:taiko", 0, 116},
    };
    // A variant added to the table without a row here fails at once, before any loading.
    ASSERT_EQ(std::size(expected), lido::soundVariantTable().size());
    for (const auto& e : expected) {
        auto adapter = s.load(e.key);
        // ASSERT stops the test at the first variant that fails and prints the loader's own error.
        ASSERT_TRUE(adapter->loaded) << e.key << ": " << adapter->loadError();
        EXPECT_EQ(adapter->sampler->bank(), e.bank) << e.key;
        EXPECT_EQ(adapter->sampler->program(), e.program) << e.key << " " << adapter->sampler->presetName();
        // Each adapter is disposed before the next one loads, so only one is live at a time.
        adapter->dispose();
    }
}

TEST(SampledInstrument, GrandPianoPlaysAtPitchAndReleasesAfterNoteOff) {
    SampledRig s;
    auto piano = s.load("piano:grand");
    ASSERT_TRUE(piano->loaded) << piano->loadError();
    EXPECT_EQ(piano->name(), "piano");
    s.rig.play(100);
    // The 100 ms rendered before any note leaves the last 50 ms at effectively zero.
    EXPECT_LT(s.level(50), 1e-6) << "silent before any note";

    piano->noteOn("A3");
    s.rig.play(600);
    // The 400 ms window is the tail of the 600 ms rendered, which skips the first 200 ms of the
    // attack.
    const size_t n = AudioRig::frames(400);
    const float* window = s.rig.output() + s.rig.now() - n;
    const double held = s.level(200);
    EXPECT_GT(held, 0.01);
    // A3 is 220 Hz. The peak is searched within 100 Hz of it and must lie within 10 cents.
    EXPECT_NEAR(lido::test::cents(lido::test::peakFrequencyNear(window, n, AudioRig::kSampleRate, 220, 100), 220), 0,
                10);

    piano->noteOff("A3");
    // activeNotes empties on noteOff itself, while the release tail goes on sounding.
    EXPECT_TRUE(piano->activeNotes.empty());
    s.rig.play(1500);
    // After 1.5 s the last 100 ms must be below a hundredth of the held level, that is 40 dB down.
    EXPECT_LT(s.level(100), held / 100) << "the note rings on after its release";
}

// Re-pressing a sounding note stops the old one: one note-off silences it.
TEST(SampledInstrument, RetriggerHoldsOneNote) {
    SampledRig s;
    auto organ = s.load("harmonium:church");  // sustains for as long as it is held
    ASSERT_TRUE(organ->loaded) << organ->loadError();
    organ->noteOn("C4");
    s.rig.play(200);
    // Pressing the same note again while it sounds.
    organ->noteOn("C4");
    s.rig.play(300);
    EXPECT_EQ(organ->activeNotes.size(), 1u);
    // The synthesizer, not only the adapter's bookkeeping, must hold a single voice for C4.
    EXPECT_EQ(organ->sampler->soundingNotes().size(), 1u);
    const double held = s.level(100);
    organ->noteOff("C4");
    s.rig.play(2000);
    EXPECT_LT(s.level(100), held / 100);
}

// What reaches the synthesizer: the MIDI key of the name (octave -1 names
// play middle C) and velocity × 127 to the nearest whole number.
TEST(SampledInstrument, NotesReachTheSynthesizerAsMidiKeyAndVelocity) {
    SampledRig s;
    auto organ = s.load("harmonium:church");
    ASSERT_TRUE(organ->loaded) << organ->loadError();
    const struct {
        const char* note;
        double velocity;
        int key, midiVelocity;
    } cases[] = {{"A4", 0.8, 69, 102}, {"C-1", 0.8, 60, 102}, {"F#3", 1.0, 54, 127}, {"C5", 33.0 / 127, 72, 33}};
    for (const auto& c : cases) {
        organ->noteOn(c.note, c.velocity);
        // 20 ms of rendering lets the note-on reach the synthesizer before soundingNotes() is
        // read.
        s.rig.play(20);
        const auto sounding = organ->sampler->soundingNotes();
        ASSERT_EQ(sounding.size(), 1u) << c.note;
        EXPECT_EQ(sounding[0], std::make_pair(c.key, c.midiVelocity)) << c.note;
        // Releasing each note before the next case keeps exactly one note sounding at every check.
        organ->noteOff(c.note);
        s.rig.play(20);
    }
}

TEST(SampledInstrument, NotesDuringLoadingAreDroppedAndDisposeStopsEverything) {
    SampledRig s;
    SampledInstrument organ(s.rig.engine, s.rig.scheduler, s.loader, "harmonium:rock");
    organ.noteOn("C4");  // still loading: dropped, not queued
    EXPECT_TRUE(organ.activeNotes.empty());
    bool done = false;
    organ.whenLoaded([&done](bool) { done = true; });
    // Bounded by 5000 passes, about 15 s of sleeping, in case the callback never fires.
    for (int i = 0; i < 5000 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        s.rig.play(10);
    }
    ASSERT_TRUE(organ.loaded) << organ.loadError();
    s.rig.play(200);
    // The note dropped during loading does not sound once loading ends.
    EXPECT_LT(s.level(100), 1e-6);

    organ.noteOn("C4");
    organ.noteOn("E4");
    s.rig.play(300);
    const double held = s.level(100);
    EXPECT_GT(held, 0.005);
    organ.dispose();
    EXPECT_FALSE(organ.loaded);
    // dispose() both clears loaded and releases the sampler, so later calls find nothing to play.
    EXPECT_EQ(organ.sampler, nullptr);
    organ.noteOn("G4");  // ignored once disposed
    s.rig.play(2500);
    // The G4 pressed after dispose never sounds, and C4 and E4 die away within 2.5 s.
    EXPECT_LT(s.level(100), held / 100);
}

TEST(SoundFontPlayer, FailuresSayWhatIsWrong) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lido-soundfont-test";
    std::filesystem::create_directories(dir);
    const std::string junk = (dir / "junk.sf2").string();
    // operator<< with a char pointer stops at the first NUL, so the file holds only the RIFF tag
    // and one byte. Either way it cannot be read as a SoundFont.
    std::ofstream(junk) << "RIFF\x10\0\0\0sfbkLIST not really a SoundFont";
    // The fields run bank, then program, as the expected message for absent, bank 77 program 3,
    // shows.
    const lido::PresetRequest piano{0, 0, {}};
    const lido::PresetRequest absent{77, 3, {}};
    const struct {
        std::string path;
        const lido::PresetRequest* preset;
        std::string error;
    } cases[] = {
        {(dir / "missing.sf2").string(), &piano,
         "no SoundFont at " + (dir / "missing.sf2").string() + ": install fluid-soundfont-gm or choose one"},
        {junk, &piano, junk + " is not a SoundFont that can be read"},
        {lido::defaultSoundFontPath(), &absent, lido::defaultSoundFontPath() + " has no preset for bank 77 program 3"},
    };
    for (const auto& c : cases) {
        // Each failure returns a null player together with a message that names the path and the
        // cause.
        const auto loaded = lido::SoundFontPlayer::load(c.path, c.preset, 48000);
        EXPECT_EQ(loaded.player, nullptr) << c.path;
        EXPECT_EQ(loaded.error, c.error);
    }
    // The temporary directory is removed even though only the junk file was written into it.
    std::filesystem::remove_all(dir);
}

// A preset that is there but makes no sound (its sample is one the
// synthesizer refuses to play) is no player: a note is rendered before one is
// handed out. A preset whose sample plays loads as before.
TEST(SoundFontPlayer, APresetMustMakeASoundToLoad) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lido-tiny-soundfont-test";
    std::filesystem::create_directories(dir);
    const lido::PresetRequest request{0, 1, {}};
    const struct {
        const char* what;
        // Each font sits at bank 0 program 1, matching the request. Going by the case labels, the
        // last two flags pick a ROM sample and a sample that ends past its data.
        lido::test::TinySoundFont font;
        bool plays;
    } cases[] = {
        {"a looped sine", {0, 1, "Tiny Tone", false, false}, true},
        {"a ROM sample", {0, 1, "Tiny Rom", true, false}, false},
        {"a sample ending past its data", {0, 1, "Tiny Torn", false, true}, false},
    };
    for (const auto& c : cases) {
        // Tags every failure inside the loop with the case being checked.
        SCOPED_TRACE(c.what);
        // Every case overwrites the same file before it loads.
        const std::string path = (dir / "tiny.sf2").string();
        ASSERT_TRUE(c.font.write(path));
        const auto loaded = lido::SoundFontPlayer::load(path, &request, 48000);
        if (c.plays) {
            ASSERT_NE(loaded.player, nullptr) << loaded.error;
            EXPECT_EQ(loaded.player->presetName(), c.font.presetName);
            // The trial note rendered during loading has already ended when the player is handed
            // out.
            EXPECT_TRUE(loaded.player->silent()) << "the trial note is over";
        } else {
            EXPECT_EQ(loaded.player, nullptr);
            // Both refused samples report the same phrase in the error.
            EXPECT_NE(loaded.error.find("makes no sound"), std::string::npos) << loaded.error;
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
