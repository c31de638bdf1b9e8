// The real executable through a real audio device: a PulseAudio daemon with
// a null sink, whose monitor records exactly what a listener would hear.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LidophoneProcess.h"
#include "NullSink.h"

namespace {

TEST(LidophoneSound, HeldKeyZSoundsC3AndStopsAfterRelease) {
    NullSink sink;
    // As in the other sink tests, a missing PulseAudio skips the test, and any other failure to
    // start fails it.
    if (!sink.start()) {
        if (sink.problem == "PulseAudio is not installed") GTEST_SKIP() << sink.problem;
        FAIL() << sink.problem;
    }
    // Checking the expression label confirms that the pointer move took effect before the key is
    // pressed. Z is held for 1000 ms, and 1200 ms after release leaves room for the release to be
    // recorded.
    const LidophoneRun run = runLidophone(QStringLiteral("sound"),
                                          {
                                              "wait 300",
                                              "click start-btn",
                                              "wait 200",
                                              "click tutorial-skip",
                                              // The pointer at the window's middle: expression 0.5, no bend.
                                              "mouse-move 700 450",
                                              "wait 300",
                                              "expect-text expression-label EXPRESSION: 50%",
                                              // The sink's recording may begin a moment after
                                              // the stream opens: the note comes well after it.
                                              "wait 1500",
                                              "key-down z",
                                              "wait 1000",
                                              "key-up z",
                                              "wait 1200",
                                              "quit",
                                          },
                                          60000, {{"LIDOPHONE_AUDIO", ""}, {"PULSE_SERVER", sink.server}});
    const std::vector<float> x = sink.stop();
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    // The window is 50 ms of samples. Requiring more than twenty of them means over a second of
    // recording.
    const size_t window = static_cast<size_t>(kSinkRate * 0.05);
    ASSERT_GT(x.size(), window * 20);
    const HeldSpan span = heldSpan(x);
    ASSERT_GT(span.loudest, 1e-3) << "nothing reached the device";
    // Only half of the one-second hold has to show in the span.
    ASSERT_GT(span.last, span.first + static_cast<size_t>(kSinkRate * 0.5)) << "the note was not held for a second";
    const size_t middle = (span.first + span.last) / 2;
    // A half-second slice centred in the span, ±kSinkRate/4 samples about its middle, searched
    // from 50 to 1000 Hz. C3 is 130.81 Hz, and 2% allows about ±2.6 Hz.
    const double pitch =
        strongestFrequency(x, middle - size_t(kSinkRate / 4), middle + size_t(kSinkRate / 4), 50, 1000);
    EXPECT_NEAR(pitch, 130.81, 130.81 * 0.02);

    const double held = rms(x, span.first, span.last);
    // The tail is the 50 ms window starting 300 ms after the span's last sample.
    const size_t after = span.last + static_cast<size_t>(kSinkRate * 0.3);
    ASSERT_LT(after + window, x.size()) << "the recording ends too soon after the release";
    const double tail = rms(x, after, after + window);
    // Below -20 dB means the tail's RMS is under a tenth of the held RMS. For example, with a held
    // RMS of 0.1 the tail must stay under 0.01, since exactly 0.01 gives -20, which fails the
    // strict test.
    EXPECT_LT(20 * std::log10(tail / held), -20) << "held " << held << ", 300 ms after release " << tail;
}

// A sampled variant chosen in the running application, offline: the church
// organ from the system's SoundFont sounds A4 while the Y key is held.
TEST(LidophoneSound, SampledVariantSoundsAtItsPitch) {
    NullSink sink;
    // A missing PulseAudio skips the test, and any other failure to start the sink fails it.
    if (!sink.start()) {
        if (sink.problem == "PulseAudio is not installed") GTEST_SKIP() << sink.problem;
        FAIL() << sink.problem;
    }
    // The header must show LOADING... right after the variant is chosen and SAMPLED 4 s later,
    // before Y is held for 1200 ms.
    const LidophoneRun run = runLidophone(QStringLiteral("sampled-sound"),
                                          {
                                              "wait 300",
                                              "click start-btn",
                                              "wait 200",
                                              "click tutorial-skip",
                                              "mouse-move 700 450",
                                              "select sound-variant harmonium:church",
                                              "expect-text header-status LOADING...",
                                              "wait 4000",
                                              "expect-text header-status SAMPLED",
                                              "key-down y",
                                              "wait 1200",
                                              "key-up y",
                                              "wait 1500",
                                              "quit",
                                          },
                                          60000, {{"LIDOPHONE_AUDIO", ""}, {"PULSE_SERVER", sink.server}});
    const std::vector<float> x = sink.stop();
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const HeldSpan span = heldSpan(x);
    ASSERT_GT(span.loudest, 1e-3) << "nothing reached the device";
    // At least 0.8 s of the 1.2 s hold must show in the span.
    ASSERT_GT(span.last, span.first + static_cast<size_t>(kSinkRate * 0.8)) << "the note was not held";
    const size_t middle = (span.first + span.last) / 2;
    // The organ's octave partial can outweigh its fundamental, so the pitch is
    // looked for within half an octave either side of the note.
    EXPECT_NEAR(strongestFrequency(x, middle - size_t(kSinkRate / 4), middle + size_t(kSinkRate / 4), 311, 622),
                440, 440 * 0.02);
    const double held = rms(x, span.first, span.last);
    // The organ is given 800 ms after the span ends, longer than the 300 ms in the Z test, and
    // then must be 20 dB below its held level over a 50 ms window.
    const size_t after = span.last + static_cast<size_t>(kSinkRate * 0.8);
    ASSERT_LT(after + size_t(kSinkRate * 0.05), x.size());
    EXPECT_LT(20 * std::log10(rms(x, after, after + size_t(kSinkRate * 0.05)) / held), -20) << "the organ stops";
}

}  // namespace
