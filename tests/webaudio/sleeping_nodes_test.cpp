// Voices scheduled ahead and voices that have ended are not run, yet a
// render sounds exactly as if every node ran every quantum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "webaudio/WebAudio.h"

namespace {

constexpr float kRate = 48000;

double at(int64_t frame) { return double(frame) / kRate; }

// Two notes through one gain, with a gap between them. While the gain has
// nothing to hear its level is changed; the second note must come out at the
// new level from its first frame, and the level must read right after.
TEST(SleepingNodes, ANoteAfterAGapStartsOnItsFrameAtTheLevelSetMeanwhile) {
    const int64_t firstStart = 1000, firstStop = 3000, levelChange = 5000, secondStart = 6001, secondStop = 7003;
    auto ctx = wa::OfflineAudioContext::create(1, 8192, kRate);
    auto level = ctx->createGain();
    level->gain().setValue(0.5f);
    level->gain().setValueAtTime(0.25f, at(levelChange));
    level->connect(ctx->destination());
    auto first = ctx->createConstantSource();
    auto second = ctx->createConstantSource();
    for (auto* note : {first.get(), second.get()}) note->connect(*level);
    first->start(at(firstStart));
    first->stop(at(firstStop));
    second->start(at(secondStart));
    second->stop(at(secondStop));

    const float* out = ctx->startRendering()->getChannelData(0);
    for (int64_t i = 0; i < 8192; ++i) {
        float expected = 0.f;
        if (i >= firstStart && i < firstStop) expected = 0.5f;
        if (i >= secondStart && i < secondStop) expected = 0.25f;
        ASSERT_EQ(out[i], expected) << "frame " << i;
    }
    EXPECT_EQ(level->gain().value(), 0.25f);
}

// A filter rings on after its note ends and falls silent; a later note
// through it sounds as the same filter run on both notes in one go.
TEST(SleepingNodes, AFilterThatFellSilentPlaysTheNextNoteLikeAFreshRun) {
    const size_t frames = 3 * 48000;
    auto render = [&](bool twoNotes) {
        auto ctx = wa::OfflineAudioContext::create(1, frames, kRate);
        auto filter = ctx->createBiquadFilter();
        filter->setType(wa::BiquadType::Lowpass);
        filter->frequency().setValue(800.f);
        filter->Q().setValue(6.f);
        filter->connect(ctx->destination());
        auto note = [&](double start) {
            auto osc = ctx->createOscillator();
            osc->connect(*filter);
            osc->start(start);
            osc->stop(start + 0.05);
        };
        note(0.0);
        if (twoNotes) note(2.0);
        std::vector<float> out(frames);
        const float* y = ctx->startRendering()->getChannelData(0);
        std::copy(y, y + frames, out.begin());
        return out;
    };
    const std::vector<float> one = render(false), two = render(true);
    const size_t secondStart = 2 * 48000;
    // The first note rang out to exact silence before the second began.
    for (size_t i = secondStart - 4800; i < secondStart; ++i) ASSERT_EQ(one[i], 0.f) << "frame " << i;
    // The second note is the first one moved by two seconds.
    float loudest = 0;
    for (size_t i = 0; secondStart + i < frames; ++i) {
        ASSERT_EQ(two[secondStart + i], one[i]) << "frame " << secondStart + i;
        loudest = std::max(loudest, std::abs(one[i]));
    }
    EXPECT_GT(loudest, 0.1f);
}

// A chain asleep for good (its only source ended) is woken by a source
// connected into it later, whether the new source joins the link that feeds
// the output or one further up: a change of the graph must not leave asleep
// a node downstream of one that now hears something new.
TEST(SleepingNodes, AChainThatFellSilentHearsASourceConnectedLater) {
    struct Case {
        const char* joins;
        int link;  // 0: the first gain, 1: the second, which feeds the output
    };
    for (const Case& c : {Case{"the link further up", 0}, Case{"the link that feeds the output", 1}}) {
        SCOPED_TRACE(c.joins);
        const int64_t firstStop = 1024, joinAt = 4096, frames = 8192;
        auto ctx = wa::OfflineAudioContext::create(1, frames, kRate);
        auto up = ctx->createGain();
        auto down = ctx->createGain();
        up->connect(*down);
        down->connect(ctx->destination());
        auto first = ctx->createConstantSource();
        first->connect(*up);
        first->start(0);
        first->stop(at(firstStop));
        ctx->renderFrames(size_t(joinAt));

        auto later = ctx->createConstantSource();
        later->offset().setValue(0.25f);
        later->connect(c.link == 0 ? *up : *down);
        later->start(at(joinAt));
        ctx->renderFrames(size_t(frames - joinAt));

        const float* out = ctx->renderedBuffer()->getChannelData(0);
        for (int64_t i = 0; i < frames; ++i) {
            const float expected = i < firstStop ? 1.f : i < joinAt ? 0.f : 0.25f;
            ASSERT_EQ(out[i], expected) << "frame " << i;
        }
    }
}

}  // namespace
