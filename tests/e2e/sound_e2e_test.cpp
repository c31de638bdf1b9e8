// The real executable through a real audio device: a PulseAudio daemon with
// a null sink, whose monitor records exactly what a listener would hear.
#include <gtest/gtest.h>

#include "LidophoneProcess.h"
#include "PulseNullSink.h"

namespace {

constexpr double kRate = kMonitorRate;

TEST(LidophoneSound, HeldKeyZSoundsC3AndStopsAfterRelease) {
    if (!PulseNullSink::available()) GTEST_SKIP() << "PulseAudio is not installed";
    PulseNullSink sink;
    const QString problem = sink.start();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const QString server = sink.server();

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
                                              "key-down z",
                                              "wait 1000",
                                              "key-up z",
                                              "wait 1200",
                                              "quit",
                                          },
                                          60000, {{"LIDOPHONE_AUDIO", ""}, {"PULSE_SERVER", server}});
    const std::vector<float> x = sink.stop();
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const size_t window = static_cast<size_t>(kRate * 0.05);
    ASSERT_GT(x.size(), window * 20);
    double loudest = 0;
    for (size_t i = 0; i + window <= x.size(); i += window) loudest = std::max(loudest, rms(x, i, i + window));
    ASSERT_GT(loudest, 1e-3) << "nothing reached the device";
    // The held note: windows within 12 dB of the loudest.
    size_t first = x.size(), last = 0;
    for (size_t i = 0; i + window <= x.size(); i += window)
        if (rms(x, i, i + window) > loudest / 4) {
            first = std::min(first, i);
            last = i + window;
        }
    ASSERT_GT(last, first + static_cast<size_t>(kRate * 0.5)) << "the note was not held for a second";
    const size_t middle = (first + last) / 2;
    const double pitch = strongestFrequency(x, middle - size_t(kRate / 4), middle + size_t(kRate / 4), 50, 1000);
    EXPECT_NEAR(pitch, 130.81, 130.81 * 0.02);

    const double held = rms(x, first, last);
    const size_t after = last + static_cast<size_t>(kRate * 0.3);
    ASSERT_LT(after + window, x.size()) << "the recording ends too soon after the release";
    const double tail = rms(x, after, after + window);
    EXPECT_LT(20 * std::log10(tail / held), -20) << "held " << held << ", 300 ms after release " << tail;
}

}  // namespace
