// The play-along game in the real executable: a song chosen and started in
// autoplay is heard through a PulseAudio null sink, note by note.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include "LidophoneProcess.h"
#include "NullSink.h"

namespace {

TEST(LidophonePlayAlong, AutoplayPlaysTheChartsFirstNotesAtTheirPitches) {
    NullSink sink;
    // If the sink cannot start, the test fails, unless PulseAudio is not installed at all; only
    // that exact problem text turns the failure into a skip.
    if (!sink.start()) {
        if (sink.problem == "PulseAudio is not installed") GTEST_SKIP() << sink.problem;
        FAIL() << sink.problem;
    }

    // PULSE_SERVER points the program's PulseAudio stream at this sink. At 108 BPM a beat is
    // 60/108 ≈ 0.556 s, so the four count-in beats and four notes take about 4.44 s, and the 5200
    // ms wait leaves about 0.76 s of margin.
    const LidophoneRun run = runLidophone(QStringLiteral("play-along"),
                                          {
                                              "wait 300",
                                              "click start-btn",
                                              "wait 200",
                                              "click tutorial-skip",
                                              "mouse-move 700 450",
                                              "select song-select ode-to-joy",
                                              "expect-text song-info Ludwig van Beethoven // EASY // 108 BPM",
                                              "select song-input-mode autoplay",
                                              "click song-start-btn",
                                              // Four beats of count-in, then four notes, at 108 BPM.
                                              "wait 5200",
                                              "screenshot " + e2eArtefact("play-along.png"),
                                              "quit",
                                          },
                                          60000, {{"LIDOPHONE_AUDIO", ""}, {"PULSE_SERVER", sink.server}});
    // The recording is taken before the run's assertions, which return early on failure.
    const std::vector<float> x = sink.stop();
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    // The count-in is silent: the first sound is the chart's first note.
    const size_t window = static_cast<size_t>(kSinkRate * 0.01);
    // The loudest level is the RMS of whole 10 ms windows; any samples after the last whole window
    // are ignored.
    double loudest = 0;
    for (size_t i = 0; i + window <= x.size(); i += window) loudest = std::max(loudest, rms(x, i, i + window));
    ASSERT_GT(loudest, 1e-3) << "nothing reached the device";
    // The onset is the first window reaching a tenth of the loudest level. If no window reaches
    // it, onset runs past the last whole window, and the check on the recording's end below fails
    // for note 0.
    size_t onset = 0;
    while (onset + window <= x.size() && rms(x, onset, onset + window) < loudest / 10) onset += window;

    // Ode to Joy opens E4 E4 F4 G4, one beat each.
    const double beat = kSinkRate * 60 / 108;
    // The equal-tempered frequencies of E4, E4, F4 and G4, in hertz.
    const double expected[] = {329.63, 329.63, 349.23, 392.00};
    for (int i = 0; i < 4; ++i) {
        // Each note is judged from 25% to 85% of its beat, away from its attack and its release.
        // For example, note 2 spans 2.25 to 2.85 beats after the onset, about 1.25 s to 1.58 s.
        const size_t from = onset + size_t((i + 0.25) * beat);
        const size_t to = onset + size_t((i + 0.85) * beat);
        ASSERT_LT(to, x.size()) << "the recording ends before note " << i;
        EXPECT_GT(rms(x, from, to), loudest / 20) << "note " << i << " sounds";
        // The 200 to 450 Hz search band holds all four pitches. A 1.5% tolerance is about ±4.9 Hz
        // at E4, well inside the 19.6 Hz between E4 and F4.
        EXPECT_NEAR(strongestFrequency(x, from, to, 200, 450), expected[i], expected[i] * 0.015) << "note " << i;
    }
}

// No sink here, only the interface. A file that cannot be read leaves Free Play selected and puts
// the reason in the song info. A readable file becomes the selected song with its track and
// instrument, and choosing a built-in song brings back that song's instrument.
TEST(LidophonePlayAlong, DroppedMidiFilesBecomeSongsOrSayWhyNot) {
    const QString corpus = QStringLiteral(LIDO_MIDI_CORPUS);
    const LidophoneRun run = runLidophone(
        QStringLiteral("play-along-drop"),
        {
            "wait 300",
            "click start-btn",
            "wait 200",
            "click tutorial-skip",
            "drop " + corpus + "/oversized_length.mid",
            "wait 300",
            "expect-text song-info CANNOT READ oversized_length.mid: chunk length beyond the end of the file at byte 18",
            "expect-text song-select Free Play",
            "drop " + corpus + "/format1_three_tracks.mid",
            "wait 300",
            "expect-text song-select format1_three_tracks.mid",
            "expect-text song-track Lead (5 notes, C6–E6)",
            "expect-text status-instrument HARMONIUM",
            "print-text song-info",
            "select song-input-mode autoplay",
            "click song-start-btn",
            "wait 200",
            "screenshot " + e2eArtefact("play-along-drop.png"),
            "select song-select twinkle-twinkle",
            "expect-text status-instrument PIANO",
            "select song-select",
            "quit",
        });
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    // Only the exit code is checked with EXPECT, so a bad exit still lets the printed song info be
    // checked below.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.outLines().contains("text.song-info: format1_three_tracks.mid // MEDIUM // 100 BPM"))
        << run.out.toStdString();
}

// The file on the command line is the first argument that is neither an
// option nor an option's value, read as it is: a song, or why it is none.
TEST(LidophonePlayAlong, TheCommandLineOpensFilesAsFiles) {
    // The directory and everything in it are removed when it goes out of scope.
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(LIDO_MIDI_CORPUS) + "/format1_three_tracks.mid", dir.filePath("ok.mid"));
    QDir(dir.path()).mkdir("folder.mid");
    // A FIFO with the .mid extension, so that a file that cannot be read as a regular file is
    // still named like a song.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.mid")).constData(), 0600), 0);
    // In the first two cases, the value 512 must not be taken for the file, in either the separate
    // or the "=" spelling, and "--" must end the options. The other cases must each leave Free
    // Play selected and give their own reason.
    struct Case {
        QStringList arguments;
        QString selected;
        QString info;
    } cases[] = {
        {{"--buffer-frames", "512", dir.filePath("ok.mid")}, "ok.mid", "ok.mid // MEDIUM // 100 BPM"},
        {{"--buffer-frames=512", "--", dir.filePath("ok.mid")}, "ok.mid", "ok.mid // MEDIUM // 100 BPM"},
        {{dir.filePath("folder.mid")}, "Free Play", "CANNOT READ folder.mid: a folder, not a file"},
        {{dir.filePath("pipe.mid")}, "Free Play", "CANNOT READ pipe.mid: a named pipe, not a file"},
        {{dir.filePath("gone.mid")}, "Free Play", "CANNOT READ gone.mid: no such file"},
    };
    // Each case starts a fresh process. SCOPED_TRACE labels any failure with that case's
    // arguments.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const LidophoneRun run = runLidophone(QStringLiteral("command-line"),
                                              {"wait 500", "print-text song-select", "print-text song-info", "quit"},
                                              60000, {}, c.arguments);
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.outLines().contains("text.song-select: " + c.selected)) << run.out.toStdString();
        EXPECT_TRUE(run.outLines().contains("text.song-info: " + c.info)) << run.out.toStdString();
    }
}

}  // namespace

