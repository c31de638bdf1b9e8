// The realtime context on the null device under a storm of control calls,
// built with AddressSanitizer and UndefinedBehaviorSanitizer. The render
// thread must never allocate, free or take a mutex once running, and every
// source that ends must report it exactly once.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include <fluidsynth.h>

#include "audio/SoundFontLoader.h"
#include "audio/SoundFontLocation.h"
#include "audio/SoundFontPlayer.h"
#include "webaudio/WebAudio.h"

namespace {
std::atomic<bool> gWatching{false};
std::atomic<long> gRenderAllocations{0};
std::atomic<long> gRenderLocks{0};

void noteAllocation() {
    if (gWatching.load(std::memory_order_relaxed) && wa::isRenderThread()) ++gRenderAllocations;
}
}  // namespace

void* operator new(std::size_t n) {
    noteAllocation();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, std::align_val_t a) {
    noteAllocation();
    if (void* p = std::aligned_alloc(static_cast<size_t>(a), (n + static_cast<size_t>(a) - 1) & ~(static_cast<size_t>(a) - 1))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { if (p) noteAllocation(); std::free(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }

// Every mutex lock in the process passes here: a lock on the render thread
// is a wait the control thread could cause.
extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    using Lock = int (*)(pthread_mutex_t*);
    static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (gWatching.load(std::memory_order_relaxed) && wa::isRenderThread()) ++gRenderLocks;
    return real(m);
}

// FluidSynth locks through GLib, whose mutexes wait on a futex of their own.
extern "C" void g_mutex_lock(void* m) {
    using Lock = void (*)(void*);
    static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "g_mutex_lock"));
    if (gWatching.load(std::memory_order_relaxed) && wa::isRenderThread()) ++gRenderLocks;
    real(m);
}
extern "C" void g_rec_mutex_lock(void* m) {
    using Lock = void (*)(void*);
    static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "g_rec_mutex_lock"));
    if (gWatching.load(std::memory_order_relaxed) && wa::isRenderThread()) ++gRenderLocks;
    real(m);
}

// C allocations (FluidSynth's) reach the sanitizer's allocator hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
std::atomic<bool> gWatchingC{false};
std::atomic<long> gRenderCAllocations{0};
void noteCAllocation() {
    if (gWatchingC.load(std::memory_order_relaxed) && wa::isRenderThread()) ++gRenderCAllocations;
}
void onMalloc(const volatile void*, size_t) { noteCAllocation(); }
void onFree(const volatile void* p) {
    if (p) noteCAllocation();
}
}  // namespace

namespace {

TEST(RealtimeStress, ControlStormLeavesTheRenderThreadAlone) {
    wa::AudioContextOptions options;
    options.nullDevice = true;
    auto ctx = wa::AudioContext::create(options);
    ASSERT_TRUE(ctx->isNullDevice());

    auto master = ctx->createGain();
    master->gain().setValue(0.2f);
    master->connect(ctx->destination());
    auto delay = ctx->createDelay(0.5);
    auto feedback = ctx->createGain();
    feedback->gain().setValue(0.3f);
    master->connect(*delay);
    delay->connect(*feedback);
    feedback->connect(*delay);
    delay->connect(ctx->destination());
    // A shaper whose curve is replaced several times a second, and a capture
    // drained by its own thread, as the export does.
    auto shaper = ctx->createWaveShaper();
    shaper->setOversample(wa::OverSampleType::X4);
    master->connect(*shaper);
    shaper->connect(ctx->destination());
    auto capture = ctx->createCapture(2, 1 << 14);
    shaper->connect(*capture);
    capture->setCapturing(true);
    // A reverb that hears nothing yet: the first source able to carry two
    // channels hands it the state for a second one while the storm runs.
    auto reverb = ctx->createConvolver();
    auto impulse = ctx->createBuffer(2, size_t(ctx->sampleRate()), ctx->sampleRate());
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < impulse->length(); ++i)
            impulse->getChannelData(c)[i] = std::sin(0.37f * float(i) + float(c)) * std::exp(-float(i) / 4800.f);
    ASSERT_TRUE(reverb->setBuffer(impulse));
    master->connect(*reverb);
    reverb->connect(ctx->destination());
    std::atomic<bool> draining{true};
    std::atomic<size_t> captured{0};
    std::thread consumer([&] {
        std::vector<float> chunk(2 * 1024);
        while (draining) {
            captured += capture->read(chunk.data(), 1024);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto buffer = ctx->createBuffer(1, 4800, ctx->sampleRate());
    for (size_t i = 0; i < buffer->length(); ++i) buffer->getChannelData(0)[i] = std::sin(0.05f * float(i));

    // The hooks see what a render thread does: prove it on a stand-in.
    gWatching = true;
    std::thread([] {
        wa::setRenderThread(true);
        delete new int(1);
        std::mutex m;
        m.lock();
        m.unlock();
    }).join();
    gWatching = false;
    ASSERT_GE(gRenderAllocations.exchange(0), 2);  // and the thread's own bookkeeping
    ASSERT_GE(gRenderLocks.exchange(0), 1);

    // Let the device thread settle before watching it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gWatching = true;

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<int> endedCount;
    int started = 0;
    int curves = 0;
    long events = 0;
    std::vector<std::shared_ptr<wa::AudioNode>> held;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    auto nextCurve = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
        const double now = ctx->currentTime();
        // A voice: a source through a filter and a gain, started and stopped
        // soon, its handles dropped at once.
        const int id = static_cast<int>(endedCount.size());
        endedCount.push_back(0);
        wa::BaseAudioContext::Batch batch(*ctx);
        std::shared_ptr<wa::AudioScheduledSourceNode> src;
        if (u(rng) < 0.5) {
            auto osc = ctx->createOscillator();
            osc->setType(u(rng) < 0.5 ? wa::OscillatorType::Sawtooth : wa::OscillatorType::Square);
            osc->frequency().setValueAtTime(200.f + 400.f * float(u(rng)), now);
            osc->frequency().exponentialRampToValueAtTime(100.f, now + 0.05);
            src = osc;
        } else {
            auto s = ctx->createBufferSource();
            s->setBuffer(buffer);
            s->playbackRate().setTargetAtTime(1.5f, now, 0.01);
            src = s;
        }
        auto filter = ctx->createBiquadFilter();
        auto env = ctx->createGain();
        src->connect(*filter);
        filter->connect(*env);
        env->connect(*master);
        env->gain().setValueAtTime(0.f, now);
        env->gain().linearRampToValueAtTime(0.5f, now + 0.01);
        for (int k = 0; k < 8; ++k) {
            filter->frequency().setTargetAtTime(300.f + 3000.f * float(u(rng)), now + 0.002 * k, 0.01);
            env->gain().setTargetAtTime(0.3f * float(u(rng)), now + 0.002 * k, 0.02);
            events += 2;
        }
        src->onended = [&endedCount, id] { ++endedCount[static_cast<size_t>(id)]; };
        src->start(now + 0.005);
        src->stop(now + 0.01 + 0.05 * u(rng));
        ++started;
        // Some nodes are kept and rewired, then let go.
        if (u(rng) < 0.2) held.push_back(env);
        if (held.size() > 8) {
            held.front()->disconnect();
            held.erase(held.begin());
        }
        master->gain().setTargetAtTime(0.1f + 0.1f * float(u(rng)), now, 0.05);
        if (std::chrono::steady_clock::now() >= nextCurve) {
            nextCurve += std::chrono::milliseconds(150);
            std::vector<float> curve(512);
            const float drive = 1.f + 8.f * float(u(rng));
            for (size_t i = 0; i < curve.size(); ++i) curve[i] = std::tanh(drive * (float(i) / 511.f * 2 - 1));
            EXPECT_TRUE(shaper->setCurve(curve));
            ++curves;
        }
        ++events;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        ctx->pumpEvents();
    }
    held.clear();
    // Let every source end, every notice arrive and every dropped node pass
    // its tail: at least 2 s, longer where a slow machine renders the storm
    // behind the wall clock (at most 15 s).
    const auto start = std::chrono::steady_clock::now();
    const auto settled = [&] {
        for (int n : endedCount)
            if (n == 0) return false;
        return ctx->liveNodeCount() < 20u && ctx->renderedQuanta() > 1000u;
    };
    while (std::chrono::steady_clock::now() < start + std::chrono::seconds(2) ||
           (!settled() && std::chrono::steady_clock::now() < start + std::chrono::seconds(15))) {
        ctx->pumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    gWatching = false;
    draining = false;
    consumer.join();

    std::printf("[ stress ] %d sources, %ld automation events, %llu quanta, %ld render allocations, %ld render locks\n", started, events,
                static_cast<unsigned long long>(ctx->renderedQuanta()), gRenderAllocations.load(), gRenderLocks.load());
    EXPECT_GT(started, 200);
    EXPECT_GT(curves, 10);
    EXPECT_TRUE(reverb->takesStereoInput());
    EXPECT_EQ(capture->droppedFrames(), 0u);
    EXPECT_GT(captured.load(), ctx->renderedQuanta() * 128 / 2);
    EXPECT_GT(events, 3000);
    EXPECT_GT(ctx->renderedQuanta(), 1000u);
    EXPECT_EQ(gRenderAllocations.load(), 0);
    EXPECT_EQ(gRenderLocks.load(), 0);
    int missing = 0, repeated = 0;
    for (int n : endedCount) {
        missing += n == 0;
        repeated += n > 1;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(repeated, 0);
    // What was dropped has been let go: only the long-lived chain remains.
    EXPECT_LT(ctx->liveNodeCount(), 20u);
}

// A SoundFont player rendered as a hosted source, played by note commands
// through the queue while new players load on the loading thread and replace
// the sounding one: the render thread takes no lock and allocates nothing,
// FluidSynth included.
TEST(RealtimeStress, SampledInstrumentKeepsTheRenderThreadFree) {
    ASSERT_EQ(__sanitizer_install_malloc_and_free_hooks(onMalloc, onFree), 1);
    const std::string soundFont = lido::defaultSoundFontPath();

    // The hooks see FluidSynth's own lock and a C allocation: prove it on a
    // stand-in render thread, with the synthesizer's thread-safe calls on.
    {
        fluid_settings_t* settings = new_fluid_settings();
        fluid_settings_setint(settings, "synth.threadsafe-api", 1);
        fluid_synth_t* synth = new_fluid_synth(settings);
        gWatching = true;
        gWatchingC = true;
        std::thread([synth] {
            wa::setRenderThread(true);
            fluid_synth_noteon(synth, 0, 60, 100);
            volatile void* p = std::malloc(16);
            std::free(const_cast<void*>(p));
        }).join();
        gWatching = false;
        gWatchingC = false;
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        ASSERT_GE(gRenderLocks.exchange(0), 1);
        ASSERT_GE(gRenderCAllocations.exchange(0), 1);
        gRenderAllocations = 0;
    }

    wa::AudioContextOptions options;
    options.nullDevice = true;
    auto ctx = wa::AudioContext::create(options);
    auto master = ctx->createGain();
    master->gain().setValue(0.5f);
    master->connect(ctx->destination());
    auto capture = ctx->createCapture(2, 1 << 16);
    master->connect(*capture);
    capture->setCapturing(true);

    lido::SoundFontLoader loader(soundFont);
    const lido::PresetRequest presets[] = {{0, 19, {}}, {128, 0, "808"}, {0, 0, {}}, {0, 48, {}}};
    auto first = lido::SoundFontPlayer::load(soundFont, &presets[0], ctx->sampleRate());
    ASSERT_NE(first.player, nullptr) << first.error;
    std::shared_ptr<lido::SoundFontPlayer> player = first.player;
    auto source = ctx->createHostedSource(2);
    source->connect(*master);
    source->setRenderer(player);

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gWatching = true;
    gWatchingC = true;

    std::mt19937 rng(11);
    std::uniform_int_distribution<int> key(36, 84), velocity(1, 127);
    std::vector<std::shared_ptr<lido::SoundFontLoader::Job>> loads;
    std::vector<std::shared_ptr<wa::HostedSourceNode>> retired;
    int notes = 0, swaps = 0;
    size_t nextPreset = 1;
    auto nextLoad = std::chrono::steady_clock::now();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        const int k = key(rng), v = velocity(rng);
        ctx->post([player, k, v] { player->noteOn(k, v); });
        ctx->post([player, k] { player->noteOff(k - 5); });
        ++notes;
        if (std::chrono::steady_clock::now() >= nextLoad) {
            nextLoad += std::chrono::milliseconds(500);
            loads.push_back(loader.load(presets[nextPreset++ % std::size(presets)], ctx->sampleRate()));
        }
        if (!loads.empty() && loads.front()->finished()) {
            // The old player fades on its own node; the new one takes over.
            auto next = loads.front()->result().player;
            loads.erase(loads.begin());
            ASSERT_NE(next, nullptr);
            for (int k2 = 0; k2 < 128; ++k2) ctx->post([player, k2] { player->noteOff(k2); });
            retired.push_back(source);
            source = ctx->createHostedSource(2);
            source->connect(*master);
            source->setRenderer(next);
            player = next;
            ++swaps;
        }
        if (retired.size() > 2) {
            retired.front()->setRenderer(nullptr);
            retired.front()->disconnect();
            retired.erase(retired.begin());
        }
        std::vector<float> drain(2 * 4096);
        while (capture->read(drain.data(), 4096) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(700));
        ctx->pumpEvents();
    }
    for (auto& node : retired) node->setRenderer(nullptr);
    const auto drain = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < drain) {
        ctx->pumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    gWatching = false;
    gWatchingC = false;

    std::printf("[ stress ] sampled: %d notes, %d players swapped in, %llu quanta, %ld render allocations "
                "(%ld in C), %ld render locks\n",
                notes, swaps, static_cast<unsigned long long>(ctx->renderedQuanta()), gRenderAllocations.load(),
                gRenderCAllocations.load(), gRenderLocks.load());
    // Enough of everything to have watched, even on a busy machine.
    EXPECT_GT(notes, 500);
    EXPECT_GE(swaps, 3);
    EXPECT_GT(ctx->renderedQuanta(), 500u);
    EXPECT_EQ(capture->droppedFrames(), 0u);
    EXPECT_EQ(gRenderAllocations.load(), 0);
    EXPECT_EQ(gRenderCAllocations.load(), 0);
    EXPECT_EQ(gRenderLocks.load(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
