// Practice with an imported song's band in the real executable, heard
// through a PulseAudio null sink: the band plays the intro, waits with the
// song in wait mode, and goes on with the right key.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "LidophoneProcess.h"
#include "NullSink.h"
#include "play/MidiBytes.h"

namespace {

// 100 BPM: an organ (program 19) holds G3 for the first four beats and
// strikes E3 with the tune's first note, C5 at beat 4. The silence before
// the tune goes, so the organ's G3 sounds through the count-in.
std::vector<uint8_t> organAndTune() {
    lido::test::MidiTrackBytes tune, organ;
    tune.name("Tune").tempo(0, 600000).on(4 * 96, 0, 72).off(96, 0, 72).on(3 * 96, 0, 72).off(96, 0, 72).end();
    organ.name("Organ").event(0, {0xC1, 19}).on(0, 1, 55).off(4 * 96 - 10, 1, 55);
    organ.on(10, 1, 52).off(2 * 96, 1, 52).end();
    return lido::test::midiFile(1, 96, {tune, organ});
}

// The spans of sound, 10 ms at a time, louder than a twentieth of the
// loudest. Gaps shorter than 300 ms (a sound server starved on a busy
// machine drops out for that long) do not split a span.
std::vector<std::pair<size_t, size_t>> soundSpans(const std::vector<float>& x) {
    const size_t window = size_t(kSinkRate * 0.01);
    double loudest = 0;
    for (size_t i = 0; i + window <= x.size(); i += window) loudest = std::max(loudest, rms(x, i, i + window));
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 0; i + window <= x.size(); i += window) {
        if (rms(x, i, i + window) < loudest / 20) continue;
        if (!spans.empty() && i - spans.back().second <= 30 * window) spans.back().second = i + window;
        else spans.push_back({i, i + window});
    }
    return spans;
}

TEST(LidophonePractice, TheBandWaitsWithTheSongAndGoesOnWithTheRightKey) {
    NullSink sink;
    if (!sink.start()) {
        if (sink.problem == "PulseAudio is not installed") GTEST_SKIP() << sink.problem;
        FAIL() << sink.problem;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("organ.mid");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const auto bytes = organAndTune();
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    file.close();

    const LidophoneRun run = runLidophone(QStringLiteral("practice"),
                                          {
                                              "wait 300",
                                              "click start-btn",
                                              "wait 200",
                                              "click tutorial-skip",
                                              "wait 1500",
                                              "expect-text song-track Tune (2 notes, C5\u2013C5)",
                                              "select practice-mode wait",
                                              "mouse-move 700 450",
                                              "click song-start-btn",
                                              // Four beats of count-in at 100 BPM, then the song waits.
                                              "wait 5000",
                                              "key i",
                                              "wait 3000",
                                              "screenshot " + e2eArtefact("practice.png"),
                                              "quit",
                                          },
                                          60000, {{"LIDOPHONE_AUDIO", ""}, {"PULSE_SERVER", sink.server}}, {path});
    const std::vector<float> x = sink.stop();
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();

    const auto spans = soundSpans(x);
    std::string shown;
    for (const auto& [from, to] : spans) shown += std::to_string(double(from) / kSinkRate) + "-" + std::to_string(double(to) / kSinkRate) + " ";
    SCOPED_TRACE("sound at " + shown + "of " + std::to_string(double(x.size()) / kSinkRate) + " s");
    ASSERT_GE(spans.size(), 2u) << "the intro, then the band and the tune after the key";
    // The intro: the organ's G3 through the count-in (2.4 s) and its release.
    const auto [introFrom, introTo] = spans[0];
    EXPECT_GT(double(introTo - introFrom) / kSinkRate, 2.3);
    EXPECT_LT(double(introTo - introFrom) / kSinkRate, 3.0);
    EXPECT_NEAR(strongestFrequency(x, introFrom + 4800, introFrom + 24000, 180, 210), 196.0, 196.0 * 0.015);
    // Silence while the song waits for the key (2.6 s): the organ's E3 waits too.
    const auto [afterFrom, afterTo] = spans[1];
    EXPECT_GT(double(afterFrom - introTo) / kSinkRate, 1.5) << "the band held with the song";
    // With the key, the organ's E3 for its two beats (and the tune's C5 on
    // the instrument).
    EXPECT_GT(double(afterTo - afterFrom) / kSinkRate, 1.0);
    EXPECT_NEAR(strongestFrequency(x, afterFrom + 4800, afterFrom + 24000, 150, 180), 164.81, 164.81 * 0.015);
}

}  // namespace
