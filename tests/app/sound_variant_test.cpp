// The sound-variant selector on the real screen (offscreen), with the
// system's General MIDI SoundFont, an offline context and a virtual scheduler
// in lock-step; loads run on their own thread in real time meanwhile.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

#include "AppTestSupport.h"
#include "app/AppController.h"
#include "app/StoredSettings.h"
#include "app/VariantControls.h"
#include "audio/AudioRig.h"
#include "audio/Guitar.h"
#include "audio/Piano.h"
#include "audio/SampledInstrument.h"
#include "audio/Signal.h"
#include "audio/SoundFontLocation.h"
#include "audio/TinySoundFont.h"
#include "ui/MainWindow.h"

namespace {

using lido::AppController;
using lido::SampledInstrument;
using lido::test::AudioRig;

// Screen inherits from this instead of holding it as a member, because base classes are built
// before any member, so lido::test::ensureApp() has run before the MainWindow and the controller
// below are constructed.
struct QtApp {
    QtApp() { lido::test::ensureApp(); }
};

// LIDOPHONE_SOUNDFONT for the life of a screen.
struct SoundFontOverride {
    // An empty path leaves the variable as it was, yet the destructor always unsets it, so a value
    // set outside the test is gone after the first screen.
    explicit SoundFontOverride(const QString& path) {
        if (!path.isEmpty()) qputenv("LIDOPHONE_SOUNDFONT", path.toUtf8());
    }
    ~SoundFontOverride() { qunsetenv("LIDOPHONE_SOUNDFONT"); }
};

// Members are built in declaration order, not in the order of the initializer list: override_ sets
// the SoundFont variable and stored_ writes the earlier choice before window and controller exist,
// and the constructor body runs only after all of them.
struct Screen : QtApp {
    // `chosenBefore`: the SoundFont file stored as chosen in an earlier run.
    explicit Screen(const QString& soundFont = {}, const QString& chosenBefore = {})
        : override_(soundFont), chosenBefore_(chosenBefore) {
        // The lock-step is emplaced only after the start button has started the engine; EXPECT
        // instead of ASSERT lets the constructor carry on and emplace it even when the engine did
        // not start.
        controller.startApplication();
        doc.byId("start-btn").click();
        EXPECT_TRUE(rig.engine.started);
        rig.lockStep.emplace(rig.scheduler, *rig.offline);
    }

    SoundFontOverride override_;
    AudioRig rig{90};
    QTemporaryDir settingsDir;
    lido::StoredSettings stored{settingsDir.filePath("settings.ini")};
    QString chosenBefore_;
    // The comma expression writes chosenBefore_ into the settings only when it is non-empty (the
    // || short-circuits otherwise); the bool is always true and serves only to run this before the
    // controller reads the settings.
    bool stored_ = chosenBefore_.isEmpty() || (stored.setSoundFont(chosenBefore_), true);
    lido::ui::MainWindow window;
    lido::ui::Document doc = window.document();
    AppController controller{doc, rig.engine, rig.scheduler, stored};

    QString status() { return doc.byId("header-status").text(); }
    QString variant() { return doc.byId("sound-variant").value(); }
    void choose(const char* value) { doc.byId("sound-variant").setValueAsUser(QString(value)); }
    // Clicks every instrument button whose data-instrument equals `id`; an unknown id clicks
    // nothing and fails nothing.
    void pickInstrument(const char* id) {
        for (auto b : doc.byClass("inst-btn"))
            if (b.attribute("data-instrument") == id) b.click();
    }
    // Null whenever the current instrument is not a SampledInstrument, such as the synthesized
    // voice or a variant that has not finished loading.
    SampledInstrument* sampled() { return dynamic_cast<SampledInstrument*>(controller.currentInstrument()); }

    // Display frames until `done` holds, for at most `seconds` of real time.
    bool runUntil(const std::function<bool()>& done, double seconds = 20) {
        // The deadline is real time: the sleep lets the loading thread work while each step
        // advances virtual time by one frame. `done` is checked before stepping, so a condition
        // that already holds returns true without a step.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            rig.lockStep->step();
        }
        return true;
    }
    // Long enough for any load started now to have finished.
    void settle() { runUntil([] { return false; }, 1.5); }
    // RMS of the last `ms` of output ending at the current frame; it needs at least that much
    // audio rendered already.
    double level(double ms) {
        const size_t n = AudioRig::frames(ms);
        return lido::test::rms(rig.output() + rig.now() - n, n);
    }
    // Values come back in the selector's own order, which is why they can be compared with
    // kAllModes as a whole vector.
    std::vector<QString> expressionOptionsEnabled() {
        std::vector<QString> on;
        lido::ui::Element mode = doc.byId("expression-mode");
        for (int i = 0; i < mode.optionCount(); ++i)
            if (mode.isOptionEnabled(mode.optionValue(i))) on.push_back(mode.optionValue(i));
        return on;
    }
};

// Same order as the expression-mode options, so expressionOptionsEnabled() equals it when nothing
// is disabled.
const std::vector<QString> kAllModes{"volume", "pitch", "filter", "harmonics", "vibrato", "chaos"};

TEST(SoundVariant, SelectorOffersTheInstrumentsVariantsThenTheFileEntry) {
    Screen s;
    const struct {
        const char* instrument;
        std::vector<QString> texts;
    } cases[] = {
        {"harmonium", {"Drawbar Organ", "Church Organ", "Rock Organ", "Reed Organ", "Percussive Organ"}},
        {"guitar",
         {"Nylon Guitar", "Steel Guitar", "Electric Clean", "Jazz Guitar", "Muted Guitar", "Overdriven", "Distortion"}},
        {"piano", {"Grand Piano", "Electric Piano", "Bright Piano", "Honky-Tonk"}},
        {"sitar", {"Sampled Sitar", "String Ensemble", "Pizzicato", "Tremolo Strings"}},
        {"drums", {"Drum Machine", "Synth Drums", "Taiko"}},
    };
    // For each instrument the expected list is "Synthesized", its own variants, an entry with
    // empty text and "SoundFont File...", e.g. piano gives 7 entries; each switch must also reset
    // the choice to synth and the status to SYS OK.
    lido::ui::Element selector = s.doc.byId("sound-variant");
    for (const auto& c : cases) {
        s.pickInstrument(c.instrument);
        std::vector<QString> texts{"Synthesized"};
        texts.insert(texts.end(), c.texts.begin(), c.texts.end());
        texts.insert(texts.end(), {"", "SoundFont File..."});
        std::vector<QString> shown;
        for (int i = 0; i < selector.optionCount(); ++i) shown.push_back(selector.optionText(i));
        EXPECT_EQ(shown, texts) << c.instrument;
        EXPECT_EQ(selector.optionValue(0), "synth");
        // Variant values carry the instrument id and a colon, e.g. "piano:grand".
        EXPECT_TRUE(selector.optionValue(1).startsWith(QString(c.instrument) + ":"));
        EXPECT_EQ(selector.optionValue(selector.optionCount() - 1), "soundfont-file");
        EXPECT_EQ(s.variant(), "synth");
        EXPECT_EQ(s.status(), "SYS OK");
    }
}

TEST(SoundVariant, GrandPianoLoadsWithGatedControlsAndPlaysInTune) {
    Screen s;
    s.pickInstrument("piano");
    s.choose("piano:grand");
    EXPECT_EQ(s.status(), "LOADING...");
    EXPECT_EQ(s.expressionOptionsEnabled(), std::vector<QString>{"volume"});
    EXPECT_EQ(s.doc.byId("expression-mode").value(), "volume");
    EXPECT_EQ(s.rig.engine.expressionMode, lido::ExpressionMode::Volume);
    EXPECT_FALSE(s.doc.byId("inst-brightness").isEnabled());
    // While the variant is loading, a note is dropped rather than held for later, so no active
    // notes appear.
    s.controller.handleNoteOn("A4", 0.8);  // while loading: dropped
    EXPECT_TRUE(s.sampled()->activeNotes.empty());
    s.controller.handleNoteOff("A4");

    ASSERT_TRUE(s.runUntil([&] { return s.status() == "SAMPLED"; })) << s.status().toStdString();
    EXPECT_EQ(s.variant(), "piano:grand");
    EXPECT_EQ(s.controller.currentInstrumentId(), "piano");
    s.controller.handleNoteOn("A4", 0.8);
    // The pitch is measured on the last 300 ms, searching for a peak within 100 Hz of 440 and
    // allowing 10 either side of zero.
    s.rig.lockStep->steps(30);
    const size_t n = AudioRig::frames(300);
    const float* window = s.rig.output() + s.rig.now() - n;
    EXPECT_GT(s.level(200), 0.01);
    EXPECT_NEAR(lido::test::cents(lido::test::peakFrequencyNear(window, n, AudioRig::kSampleRate, 440, 100), 440), 0,
                10);

    // Back to the synthesized voice: every mode again, the mode left at volume.
    s.choose("synth");
    EXPECT_EQ(s.status(), "SYS OK");
    EXPECT_NE(dynamic_cast<lido::Piano*>(s.controller.currentInstrument()), nullptr);
    EXPECT_EQ(s.expressionOptionsEnabled(), kAllModes);
    EXPECT_EQ(s.doc.byId("expression-mode").value(), "volume");
    EXPECT_TRUE(s.doc.byId("inst-brightness").isEnabled());
    // No note-off was sent for A4, so the near-silence after 120 frames shows that switching back
    // to synth ends the sampled note.
    s.rig.lockStep->steps(120);
    EXPECT_LT(s.level(100), 1e-4) << "the sampled note stops with the variant";
}

TEST(SoundVariant, GuitarControlsAreDisabledForEveryGuitarVariant) {
    Screen s;
    s.pickInstrument("guitar");
    // Returns 1 when every control is enabled, 0 when none is and -1 when mixed, so a mixed state
    // fails every expectation; the list must be non-empty, because an empty one would count as all
    // enabled (0 of 0).
    auto controlsEnabled = [&] {
        int enabled = 0;
        const auto controls = s.doc.byId("guitar-controls").formControls();
        for (auto c : controls) enabled += c.isEnabled();
        EXPECT_FALSE(controls.isEmpty());
        return enabled == static_cast<int>(controls.size()) ? 1 : enabled == 0 ? 0 : -1;
    };
    EXPECT_EQ(controlsEnabled(), 1);
    s.choose("guitar:steel");
    // The controls are disabled at once on choosing, before the load has finished, and stay so
    // once it has.
    EXPECT_EQ(controlsEnabled(), 0);
    ASSERT_TRUE(s.runUntil([&] { return s.status() == "SAMPLED"; }));
    EXPECT_EQ(controlsEnabled(), 0);
    s.choose("synth");
    EXPECT_EQ(controlsEnabled(), 1);
    EXPECT_NE(dynamic_cast<lido::Guitar*>(s.controller.currentInstrument()), nullptr);
}

// Whatever the user does while a variant loads, the load's late result
// changes neither the selector nor the instrument chosen since.
TEST(SoundVariant, ChoicesMadeWhileLoadingStand) {
    {
        SCOPED_TRACE("Synthesized chosen while loading");
        Screen s;
        s.pickInstrument("piano");
        s.choose("piano:grand");
        s.choose("synth");
        EXPECT_EQ(s.status(), "SYS OK");
        auto* synth = s.controller.currentInstrument();
        EXPECT_NE(dynamic_cast<lido::Piano*>(synth), nullptr);
        // settle() always spends the full 1.5 s, long enough for the abandoned grand piano load to
        // finish; the same instrument pointer afterwards shows that its result was dropped.
        s.settle();
        EXPECT_EQ(s.controller.currentInstrument(), synth);
        EXPECT_EQ(s.variant(), "synth");
        EXPECT_EQ(s.status(), "SYS OK");
    }
    {
        SCOPED_TRACE("another instrument while loading");
        Screen s;
        s.pickInstrument("harmonium");
        s.choose("harmonium:church");
        s.pickInstrument("drums");
        // The option list is rebuilt for the drums the moment they are picked, while the church
        // organ is still loading.
        EXPECT_EQ(s.doc.byId("sound-variant").optionText(1), "Drum Machine");
        EXPECT_EQ(s.variant(), "synth");
        EXPECT_EQ(s.status(), "SYS OK");
        auto* drums = s.controller.currentInstrument();
        s.settle();
        EXPECT_EQ(s.controller.currentInstrument(), drums);
        EXPECT_EQ(s.variant(), "synth");
        EXPECT_EQ(s.status(), "SYS OK");
        EXPECT_EQ(s.expressionOptionsEnabled(), kAllModes);
    }
    {
        SCOPED_TRACE("another variant while loading");
        Screen s;
        s.pickInstrument("sitar");
        s.choose("sitar:sampled");
        s.choose("sitar:tremolo");
        // Waiting for SAMPLED and then settling gives the first, abandoned sitar:sampled load time
        // to finish late, so the key shows that only the last choice won.
        ASSERT_TRUE(s.runUntil([&] { return s.status() == "SAMPLED"; }));
        s.settle();
        EXPECT_EQ(s.variant(), "sitar:tremolo");
        ASSERT_NE(s.sampled(), nullptr);
        EXPECT_EQ(s.sampled()->key, "sitar:tremolo");
        EXPECT_EQ(s.status(), "SAMPLED");
    }
}

// A SoundFont that is missing or is not one: the synthesized voice comes
// back, with the reason on the console.
TEST(SoundVariant, UnreadableSoundFontFallsBackToTheSynthesizedVoice) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.sf2");
    const QString corrupt = dir.filePath("corrupt.sf2");
    std::ofstream(corrupt.toStdString()) << "RIFF\x20\0\0\0sfbk this is no SoundFont";
    const struct {
        QString path;
        std::string reason;
    } cases[] = {
        {missing, "no SoundFont at " + missing.toStdString() + ": install fluid-soundfont-gm or choose one"},
        {corrupt, corrupt.toStdString() + " is not a SoundFont that can be read"},
    };
    for (const auto& c : cases) {
        // Each case points LIDOPHONE_SOUNDFONT at its own path for the life of this screen.
        Screen s(c.path);
        s.pickInstrument("piano");
        // Capture starts before the choice because the failure is printed from the loading thread;
        // the captured text is read before the ASSERT so the capture is always ended, even when
        // that assertion returns early.
        testing::internal::CaptureStderr();
        s.choose("piano:grand");
        EXPECT_EQ(s.status(), "LOADING...");
        const bool resolved = s.runUntil([&] { return s.status() != "LOADING..."; });
        const std::string console = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(resolved);
        EXPECT_NE(console.find("Failed to load sampled instrument piano:grand: " + c.reason), std::string::npos)
            << console;
        EXPECT_EQ(s.status(), "SYS OK");
        EXPECT_EQ(s.variant(), "synth");
        EXPECT_NE(dynamic_cast<lido::Piano*>(s.controller.currentInstrument()), nullptr);
        EXPECT_EQ(s.expressionOptionsEnabled(), kAllModes);
        // After the failed load the synthesized piano is the current instrument and must sound,
        // checked over the last 100 ms.
        s.controller.handleNoteOn("C4", 0.8);
        s.rig.lockStep->steps(20);
        EXPECT_GT(s.level(100), 0.005) << "the synthesized piano plays";
    }
}

TEST(SoundVariant, ChosenSoundFontFileIsKeptOnlyWhenItLoads) {
    QTemporaryDir dir;
    const QString corrupt = dir.filePath("corrupt.sf2");
    std::ofstream(corrupt.toStdString()) << "not a SoundFont at all";
    const QString good = QString::fromStdString(lido::defaultSoundFontPath());
    // The missing override makes every variant fail to load until a file is chosen through the
    // selector.
    Screen s(dir.filePath("missing.sf2"));  // nothing loads until a file is chosen
    s.pickInstrument("harmonium");
    QString answer;
    // The chooser returns whatever `answer` holds when asked; an empty answer stands for a
    // cancelled dialog.
    s.controller.variantControls().setFileChooser([&answer] { return answer; });

    // On a variant that failed: an unreadable file fails again, nothing kept.
    s.choose("harmonium:reed");
    ASSERT_TRUE(s.runUntil([&] { return s.status() == "SYS OK"; }));
    // A second choice of the failed variant starts a new load, so the file entry is chosen while a
    // variant is selected and loading.
    s.choose("harmonium:reed");
    answer = corrupt;
    s.choose("soundfont-file");
    EXPECT_EQ(s.variant(), "harmonium:reed") << "the file entry is never left chosen";
    ASSERT_TRUE(s.runUntil([&] { return s.status() == "SYS OK"; }));
    EXPECT_EQ(s.variant(), "synth");
    EXPECT_TRUE(s.stored.soundFont().isEmpty());

    // A good file chosen on the synthesized voice is checked, then kept.
    answer = good;
    // On the synthesized voice the file is checked in the background: the selector stays on synth
    // and the settings change only once the check is done, hence the wait on soundFont().
    s.choose("soundfont-file");
    EXPECT_EQ(s.variant(), "synth");
    ASSERT_TRUE(s.runUntil([&] { return !s.stored.soundFont().isEmpty(); }));
    EXPECT_EQ(s.stored.soundFont(), good);
    s.choose("harmonium:reed");
    ASSERT_TRUE(s.runUntil([&] { return s.status() == "SAMPLED"; }));

    // Cancelled: nothing changes.
    answer.clear();
    // settle() gives any load started by the cancelled choice time to finish before checking that
    // nothing moved.
    s.choose("soundfont-file");
    s.settle();
    EXPECT_EQ(s.variant(), "harmonium:reed");
    EXPECT_EQ(s.status(), "SAMPLED");
    EXPECT_EQ(s.stored.soundFont(), good);

    // An unreadable file on a loaded variant: the variant plays on, the
    // screen names the file that failed, the stored choice stays.
    auto* playing = s.sampled();
    answer = corrupt;
    testing::internal::CaptureStderr();
    s.choose("soundfont-file");
    ASSERT_TRUE(s.runUntil([&] { return s.status().startsWith("CANNOT LOAD"); }));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to load SoundFont " + corrupt.toStdString()),
              std::string::npos);
    // The status names the file in upper case, e.g. corrupt.sf2 becomes "CORRUPT.SF2", with more
    // detail in the tooltip.
    EXPECT_EQ(s.status(), "CANNOT LOAD CORRUPT.SF2");
    EXPECT_FALSE(s.doc.byId("header-status").widget()->toolTip().isEmpty());
    EXPECT_EQ(s.sampled(), playing);
    EXPECT_EQ(s.variant(), "harmonium:reed");
    EXPECT_EQ(s.stored.soundFont(), good);
    s.controller.handleNoteOn("A4", 0.8);
    s.rig.lockStep->steps(20);
    EXPECT_GT(s.level(100), 0.005) << "the reed organ still plays";
    s.controller.handleNoteOff("A4");
    // The failure message is not permanent: the status returns to SAMPLED on its own.
    ASSERT_TRUE(s.runUntil([&] { return s.status() == "SAMPLED"; }));
}

// A SoundFont whose preset makes no sound does not show SAMPLED: the
// synthesized voice comes back as for any failed load. One whose preset
// plays is SAMPLED and sounds.
TEST(SoundVariant, APresetThatMakesNoSoundIsNotSampled) {
    QTemporaryDir dir;
    const struct {
        const char* what;
        lido::test::TinySoundFont font;
        const char* status;
    } cases[] = {
        // piano:bright is General MIDI program 1.
        {"a preset that plays", {0, 1, "Tiny Tone", false, false}, "SAMPLED"},
        {"a preset whose sample is refused", {0, 1, "Tiny Rom", true, false}, "SYS OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases write to the same path, each one overwriting the other's file before its
        // screen is built.
        const QString path = dir.filePath("tiny.sf2");
        ASSERT_TRUE(c.font.write(path.toStdString()));
        Screen s(path);
        s.pickInstrument("piano");
        testing::internal::CaptureStderr();
        s.choose("piano:bright");
        const bool resolved = s.runUntil([&] { return s.status() != "LOADING..."; });
        const std::string console = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(resolved);
        EXPECT_EQ(s.status(), c.status);
        // The branch follows the status actually shown, so after a wrong status the other case's
        // checks still run instead of being skipped.
        if (s.status() == "SAMPLED") {
            s.controller.handleNoteOn("A4", 0.8);
            s.rig.lockStep->steps(30);
            const size_t n = AudioRig::frames(300);
            const float* window = s.rig.output() + s.rig.now() - n;
            EXPECT_GT(s.level(200), 0.005);
            // The sampled piano:bright preset of the first case is expected to peak within 5 Hz of
            // 441, searching 60 Hz either side.
            EXPECT_NEAR(lido::test::peakFrequencyNear(window, n, AudioRig::kSampleRate, 441, 60), 441, 5);
        } else {
            EXPECT_EQ(s.variant(), "synth");
            EXPECT_NE(dynamic_cast<lido::Piano*>(s.controller.currentInstrument()), nullptr);
            EXPECT_NE(console.find("makes no sound"), std::string::npos) << console;
        }
    }
}

// A SoundFont chosen in an earlier run that is not there any more does not
// keep the installed General MIDI one from playing: the variant loads from
// that, and the screen says so once it plays. The choice itself is kept.
TEST(SoundVariant, AChosenSoundFontThatIsGoneFallsBackToGeneralMidi) {
    // The file is never created, so the stored choice points at nothing from the start.
    QTemporaryDir dir;
    const QString gone = dir.filePath("moved-away.sf2");
    // Capture begins before the screen is built because the message about the missing file is
    // printed while the application starts.
    testing::internal::CaptureStderr();
    Screen s({}, gone);
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("The SoundFont " + gone.toStdString() + " is not there any more"), std::string::npos)
        << console;
    // The path used falls back to the installed default while the stored choice below keeps the
    // missing file.
    EXPECT_EQ(s.controller.variantControls().soundFontPath(), lido::defaultSoundFontPath());
    s.pickInstrument("harmonium");
    s.choose("harmonium:church");
    ASSERT_TRUE(s.runUntil([&] { return s.status() != "LOADING..."; }));
    EXPECT_EQ(s.status(), "SOUNDFONT GONE: PLAYING GENERAL MIDI");
    EXPECT_EQ(s.variant(), "harmonium:church");
    ASSERT_NE(s.sampled(), nullptr);
    EXPECT_TRUE(s.sampled()->loaded);
    EXPECT_EQ(s.stored.soundFont(), gone);
    // The notice about the missing file gives way to SAMPLED after a while.
    ASSERT_TRUE(s.runUntil([&] { return s.status() == "SAMPLED"; }));
    // Told once.
    s.choose("harmonium:rock");
    // The second load from the same fallback goes straight to SAMPLED, with no second notice.
    ASSERT_TRUE(s.runUntil([&] { return s.status() != "LOADING..."; }));
    EXPECT_EQ(s.status(), "SAMPLED");
}

}  // namespace
