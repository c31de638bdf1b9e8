/*
 * Runs the graph on an output device and keeps it playing. create tries the wanted output, or each
 * API's default, and falls back to a null device; the device's callback renders through
 * onDeviceCallback and render, touching only atomics, and a generation number keeps a device being
 * replaced from rendering. A watchdog thread checks heartbeats and failures, swaps to the null
 * device when the device is lost, retries it every retrySeconds, reopens it with larger blocks
 * when it starves early, reports underruns and joins the closer threads of retired devices.
 */
#include "webaudio/AudioContext.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

#include "webaudio/RealtimeThread.h"

namespace wa {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWatchPeriod = std::chrono::milliseconds(50);
// While suspended there is little to watch: the null device sleeps, and a
// device fed silence is checked less often.
constexpr auto kSuspendedWatchPeriod = std::chrono::milliseconds(500);
// How long a closed device's thread may take to finish when the context goes.
constexpr auto kCloseGrace = std::chrono::seconds(2);
// A device at the default block size that runs dry this often this soon
// after it starts will go on doing so: the machine wakes its thread too late.
constexpr uint64_t kStarvedUnderruns = 4;
constexpr auto kStarvedWithin = std::chrono::seconds(5);

// Setting LIDOPHONE_AUDIO to exactly "null" forces the null device whatever the options say.
bool nullRequestedByEnvironment() {
    const char* forced = std::getenv("LIDOPHONE_AUDIO");
    return forced && std::strcmp(forced, "null") == 0;
}

// With a dot in every locale (the application runs under the user's).
std::string seconds(double s) {
    char text[32];
    // to_chars ignores the locale, and general format with six significant digits writes 2.0 as
    // "2", so the result is "2 s".
    const auto written = std::to_chars(text, text + sizeof text - 2, s, std::chars_format::general, 6);
    std::string out(text, written.ptr);
    return out + " s";
}

}  // namespace

uint64_t QuantumTimes::total() const {
    uint64_t n = 0;
    for (uint64_t c : counts) n += c;
    return n;
}

// Walks the buckets until the running count reaches rank = ceil(p·n), at least 1, and returns that
// bucket's upper edge. Example: 3 counts in bucket 0 and 1 in bucket 5; p = 0.5 gives rank 2,
// reached in bucket 0, so 1 µs; p = 1 gives rank 4, reached in bucket 5, so 6 µs.
double QuantumTimes::percentileUs(double p) const {
    const uint64_t n = total();
    if (n == 0) return 0;
    const auto rank = static_cast<uint64_t>(std::ceil(std::clamp(p, 0.0, 1.0) * double(n)));
    uint64_t seen = 0;
    for (size_t i = 0; i < kBuckets; ++i) {
        seen += counts[i];
        if (seen >= std::max<uint64_t>(rank, 1)) return double(i + 1);
    }
    return double(kBuckets);
}

// A device being closed on a thread of its own: closing a stream whose
// server hangs may block, and the watchdog must go on.
struct AudioContext::Retired {
    std::thread closer;
    // Shared with the closer thread, which sets it last, so the watchdog and the destructor can
    // poll it without joining a thread that may never end.
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

// A named output is tried alone; a default one becomes one request per API name, in the order
// apiNames gives, or the request itself when there are no API names.
std::vector<AudioOutputRequest> AudioContext::candidates(const AudioOutputRequest& wanted) {
    if (!wanted.isDefault()) return {wanted};
    std::vector<AudioOutputRequest> requests;
    for (const std::string& api : AudioDevice::apiNames()) {
        requests.push_back(wanted);
        requests.back().api = api;
    }
    if (requests.empty()) requests.push_back(wanted);
    return requests;
}

std::unique_ptr<AudioContext> AudioContext::create(const AudioContextOptions& given) {
    AudioContextOptions options = given;
    if (nullRequestedByEnvironment()) options.nullDevice = true;
    // With openOutput empty and nullDevice unset the context counts as a fallback, though
    // tryDeviceAgain then returns at once.
    if (options.nullDevice || !options.openOutput) return std::make_unique<AudioContext>(nullptr, options);
    std::string why = "no audio output device";
    // Each candidate gets a context of its own; one whose device failed to start sits on the
    // fallback and is discarded, and `why` keeps the last failure for the message below.
    for (const AudioOutputRequest& request : candidates(options.output)) {
        auto device = options.openOutput(request, &why);
        if (!device) continue;
        auto ctx = std::make_unique<AudioContext>(std::move(device), options, &why);
        if (!ctx->isOnFallback()) return ctx;
    }
    auto ctx = std::make_unique<AudioContext>(nullptr, options);
    ctx->say("lidophone: no audio output " + options.output.describe() + " (" + why +
             "); playing on the null output, trying again every " + seconds(options.retrySeconds));
    return ctx;
}

// With no device the context takes two channels and the requested rate, or nullSampleRate when
// none was requested; the null device then plays at that rate.
AudioContext::AudioContext(std::unique_ptr<AudioDevice> device, const AudioContextOptions& options,
                           std::string* whyNot)
    : BaseAudioContext(device ? device->channels() : 2,
                       device ? device->sampleRate()
                              : (options.output.sampleRate ? float(options.output.sampleRate) : options.nullSampleRate)),
      options_(options),
      channels_(device ? device->channels() : 2) {
    // startDevice leaves device_ null when the device fails to start, so the null device takes
    // over, as a fallback unless nullDevice was asked for.
    if (device) startDevice(std::move(device), whyNot);
    if (!device_) {
        startDevice(AudioDevice::openNull(sampleRate(), channels_, options_.output.bufferFrames),
                    nullptr);
        onNull_ = true;
        fallback_ = !options_.nullDevice;
    }
    nextRetry_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.retrySeconds));
    lastUnderrunReport_ = Clock::now();
    // The watchdog starts last, once device_ and the timers it reads are set.
    watchdog_ = std::thread([this] { watch(); });
}

AudioContext::~AudioContext() {
    // A sleeping null device must wake to be stopped.
    resume();
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        stopping_ = true;
    }
    watchWake_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    // Generation 0 is never issued (nextGeneration_ starts at 1), so from here every device's
    // callbacks write silence.
    activeGeneration_.store(0, std::memory_order_release);
    if (device_) device_->stop();
    // All closers share one two-second deadline; those still stuck when it passes are detached.
    const auto deadline = Clock::now() + kCloseGrace;
    for (auto& r : retired_) {
        while (!r->done->load() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (r->done->load()) r->closer.join();
        else r->closer.detach();  // a stream stuck in its server: leave it
    }
    shutdownRendering();
}

std::string AudioContext::deviceName() const {
    std::lock_guard<std::mutex> lock(nameMutex_);
    return deviceName_;
}

// Divides rendering time by the audio time delivered since the last call, resetting both counters.
// Example: 2 ms spent on 4800 frames at 48 kHz (0.1 s) gives 0.02.
double AudioContext::takeRenderLoad() {
    const uint64_t busy = busyNs_.exchange(0, std::memory_order_relaxed);
    const uint64_t frames = deliveredFrames_.exchange(0, std::memory_order_relaxed);
    if (frames == 0) return 0;
    return double(busy) * 1e-9 / (double(frames) / sampleRate());
}

namespace {

// Each bucket is exchanged with zero, so a count added during the take lands in this result or the
// next, never both.
QuantumTimes take(std::array<std::atomic<uint32_t>, QuantumTimes::kBuckets>& buckets) {
    QuantumTimes times;
    for (size_t i = 0; i < QuantumTimes::kBuckets; ++i) times.counts[i] = buckets[i].exchange(0, std::memory_order_relaxed);
    return times;
}

void count(std::array<std::atomic<uint32_t>, QuantumTimes::kBuckets>& buckets, double us) {
    // Truncates to whole microseconds and clamps: negative times go to bucket 0, 4095 µs and above
    // to the last bucket. Example: 12.7 µs counts in bucket 12.
    const size_t bucket = std::min<size_t>(static_cast<size_t>(std::max(us, 0.0)), QuantumTimes::kBuckets - 1);
    buckets[bucket].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

QuantumTimes AudioContext::takeQuantumTimes() { return take(quantumTimes_); }

QuantumTimes AudioContext::takeWakeLateness() { return take(wakeLateness_); }

bool AudioContext::startDevice(std::unique_ptr<AudioDevice> device, std::string* whyNot) {
    // The generation is used up even when start fails; the callback carries it so stale devices
    // can be told apart.
    const uint32_t generation = nextGeneration_++;
    const bool nullDevice = device->isNull();
    const bool started = device->start(
        [this, generation, nullDevice](float* out, size_t frames, int channels, bool underflowed, double wakeLateUs) {
            onDeviceCallback(generation, nullDevice, out, frames, channels, underflowed, wakeLateUs);
        },
        whyNot);
    // A device that fails to start is dropped here, and the previous device_ keeps playing.
    if (!started) return false;
    // From here on only the new device renders; the old one, if any, plays
    // silence until it is closed.
    activeGeneration_.store(generation, std::memory_order_release);
    if (device_) {
        auto retired = std::make_unique<Retired>();
        // The old device is stopped and destroyed on its own thread; done is set only after both,
        // and the watchdog joins it later.
        retired->closer = std::thread([old = std::move(device_), done = retired->done]() mutable {
            old->stop();
            old.reset();
            done->store(true);
        });
        retired_.push_back(std::move(retired));
    }
    device_ = std::move(device);
    deviceStarted_ = Clock::now();
    // Underrun baseline and heartbeat are reset so the stall check and growBlocksIfStarved judge
    // the new device only on its own callbacks.
    underrunsAtDeviceStart_ = underruns_.load(std::memory_order_relaxed);
    lastBeat_ = heartbeat_.load(std::memory_order_relaxed);
    lastBeatChange_ = Clock::now();
    std::lock_guard<std::mutex> lock(nameMutex_);
    deviceName_ = device_->name();
    return true;
}

void AudioContext::suspend() {
    suspended_.store(true, std::memory_order_release);
}

void AudioContext::resume() {
    // Only the call that clears the flag resets silentFrames_ and wakes sleepers; resuming when
    // not suspended does nothing.
    if (!suspended_.exchange(false, std::memory_order_acq_rel)) return;
    // Whatever woke it is about to sound: the silence is over.
    silentFrames_.store(0, std::memory_order_relaxed);
    // Wakes a null device's thread blocked in suspended_.wait.
    suspended_.notify_all();
}

void AudioContext::onDeviceCallback(uint32_t generation, bool nullDevice, float* out, size_t frames, int channels,
                                    bool underflowed, double wakeLateUs) {
    // Only the active device renders, and never two threads at once: a
    // device being replaced may still call back for a moment.
    const bool mine = generation == activeGeneration_.load(std::memory_order_acquire);
    if (!mine || rendering_.exchange(true, std::memory_order_acquire)) {
        std::memset(out, 0, frames * static_cast<size_t>(channels) * sizeof(float));
        return;
    }
    // A new generation means a new device thread, prepared once on its first rendering callback.
    if (generation != preparedGeneration_) prepareRenderThread(generation);
    if (suspended_.load(std::memory_order_acquire)) {
        std::memset(out, 0, frames * static_cast<size_t>(channels) * sizeof(float));
        // The heartbeat moves while suspended too, so the watchdog does not take a device fed
        // silence for a stalled one.
        heartbeat_.fetch_add(1, std::memory_order_relaxed);
        // rendering_ is released before any sleep, so this thread does not hold it while it waits.
        rendering_.store(false, std::memory_order_release);
        if (nullDevice) {
            // Sleeps until resumed: no wake-ups at all meanwhile.
            suspended_.wait(true, std::memory_order_acquire);
            wokeFromSleep_ = true;
        }
        return;
    }
    if (wokeFromSleep_) {
        wokeFromSleep_ = false;
        underflowed = false;
        wakeLateUs = -1;
    }
    // A negative lateness means the device did not measure it, and nothing is counted.
    if (wakeLateUs >= 0) count(wakeLateness_, wakeLateUs);
    if (underflowed) underruns_.fetch_add(1, std::memory_order_relaxed);
    heartbeat_.fetch_add(1, std::memory_order_relaxed);
    render(out, frames, channels);
    rendering_.store(false, std::memory_order_release);
}

// Once per device, on its first block: the system calls the device's thread
// go on for as long as the device plays, so what it costs here is paid once.
void AudioContext::prepareRenderThread(uint32_t generation) {
    preparedGeneration_ = generation;
    // A sound server's client thread may run as an ordinary thread; ask for
    // more where the system allows it (the null device's own thread has).
    const bool realtime = requestRealtimePriority();
    prefaultStack();
    realtime_.store(realtime, std::memory_order_release);
    // The kernel's thread id, read by the raw syscall.
    renderThread_.store(static_cast<long>(syscall(SYS_gettid)), std::memory_order_release);
}

// Copies the graph's 128-frame quanta into the device's interleaved block, rendering a new quantum
// only when the last is used up; pending_ and pendingOffset_ carry the rest across calls. Example:
// 200-frame blocks take 128 frames from one quantum and 72 from the next, leaving 56 for the
// following call.
void AudioContext::render(float* out, size_t frames, int channels) {
    setRenderThread(true);
    const auto began = Clock::now();
    size_t done = 0;
    while (done < frames) {
        if (pendingOffset_ == kRenderQuantum) {
            const auto quantumBegan = Clock::now();
            pending_ = &renderQuantum();
            count(quantumTimes_, std::chrono::duration<double, std::micro>(Clock::now() - quantumBegan).count());
            pendingOffset_ = 0;
            quanta_.fetch_add(1, std::memory_order_relaxed);
        }
        const size_t n = std::min(frames - done, kRenderQuantum - pendingOffset_);
        const AudioBus& bus = *pending_;
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) {
                // Device channels beyond the bus's width, and all channels of a silent bus, get
                // zeros; extra bus channels are not sent.
                const float v = bus.silent || c >= bus.channels ? 0.f : bus.channel(c)[pendingOffset_ + i];
                out[(done + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
            }
        done += n;
        pendingOffset_ += n;
    }
    // The busy time covers the whole callback, quanta and copying, which takeRenderLoad divides by
    // the audio time delivered.
    const auto spent = Clock::now() - began;
    busyNs_.fetch_add(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()),
                      std::memory_order_relaxed);
    deliveredFrames_.fetch_add(frames, std::memory_order_relaxed);
}

void AudioContext::watch() {
    std::unique_lock<std::mutex> lock(watchMutex_);
    // The wait ends early when the destructor sets stopping_; the lock is dropped during each
    // check, and the period is chosen anew each round from suspended_.
    while (!watchWake_.wait_for(lock, suspended_.load() ? kSuspendedWatchPeriod : kWatchPeriod,
                                [this] { return stopping_; })) {
        lock.unlock();
        const auto now = Clock::now();
        if (!onNull_.load()) {
            const uint64_t beat = heartbeat_.load(std::memory_order_relaxed);
            if (beat != lastBeat_) {
                lastBeat_ = beat;
                lastBeatChange_ = now;
            }
            // The stall limit is stallSeconds or twenty device periods, whichever is longer.
            // Example: 4096 frames at 48 kHz is about 85 ms a period, 20 periods are 1.7 s, so the
            // 2 s default wins.
            const double periodSeconds = double(device_->bufferFrames()) / sampleRate();
            const auto stallLimit = std::chrono::duration<double>(std::max(options_.stallSeconds, 20 * periodSeconds));
            if (device_->failed()) switchToNull("its stream failed");
            else if (now - lastBeatChange_ > stallLimit) switchToNull("it stopped calling back");
        } else if (fallback_.load() && now >= nextRetry_) {
            tryDeviceAgain();
            // The next retry counts from after this attempt, which may have spent time opening
            // devices.
            nextRetry_ = Clock::now() +
                         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.retrySeconds));
        }
        growBlocksIfStarved(now);
        reportUnderruns(now);
        // Let go of devices whose streams have closed.
        retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                      [](std::unique_ptr<Retired>& r) {
                                          if (!r->done->load()) return false;
                                          r->closer.join();
                                          return true;
                                      }),
                       retired_.end());
        lock.lock();
    }
}

void AudioContext::switchToNull(const std::string& why) {
    const std::string lost = device_->name();
    // The null device keeps the context's rate and channels and the lost device's block size, so
    // the audio clock goes on at the same pace.
    startDevice(AudioDevice::openNull(sampleRate(), channels_, device_->bufferFrames()), nullptr);
    onNull_ = true;
    fallback_ = true;
    nextRetry_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.retrySeconds));
    say("lidophone: audio output " + lost + " lost (" + why + "); playing on the null output, trying it again every " +
        seconds(options_.retrySeconds));
}

void AudioContext::tryDeviceAgain() {
    if (!options_.openOutput) return;
    // On success startDevice has already retired the null device and made the reopened one active.
    if (!startRequestedOutput()) return;
    onNull_ = false;
    fallback_ = false;
    say("lidophone: audio output " + device_->name() + " is back");
}

void AudioContext::growBlocksIfStarved(Clock::time_point now) {
    // Only a size nobody asked for is changed, and only once: afterwards
    // the request names the larger size, for this device and any reopened.
    if (onNull_.load() || options_.output.bufferFrames != 0 || !options_.openOutput) return;
    // Only a device below kRoomierDeviceFrames and no more than five seconds past its start is
    // judged. Example: four underruns in its first three seconds trigger one reopen at
    // kRoomierDeviceFrames.
    if (device_->bufferFrames() >= kRoomierDeviceFrames || now - deviceStarted_ > kStarvedWithin) return;
    const uint64_t dry = underruns_.load(std::memory_order_relaxed) - underrunsAtDeviceStart_;
    if (dry < kStarvedUnderruns) return;
    const unsigned before = device_->bufferFrames();
    // Written before the attempt, so later reopens ask for it too, and the zero check above stops
    // a second try even when this reopen fails.
    options_.output.bufferFrames = kRoomierDeviceFrames;
    // When reopening fails the device playing now goes on as it is.
    if (!startRequestedOutput()) return;
    say("lidophone: audio: " + std::to_string(dry) + " underruns in the first seconds at " + std::to_string(before) +
        " frames; playing at " + std::to_string(device_->bufferFrames()) +
        " frames from now on (--buffer-frames sets the size)");
}

bool AudioContext::startRequestedOutput() {
    for (AudioOutputRequest request : candidates(options_.output)) {
        // Rate and channels are pinned to the context's, and a device that still opens at another
        // rate is passed over.
        request.sampleRate = static_cast<unsigned>(std::lround(sampleRate()));
        request.channels = channels_;
        std::string why;
        auto device = options_.openOutput(request, &why);
        if (device && device->sampleRate() == sampleRate() && startDevice(std::move(device), &why)) return true;
    }
    return false;
}

void AudioContext::reportUnderruns(Clock::time_point now) {
    // At most one report a second, and none while the count is unchanged. Example: total 7 with 3
    // reported gives "4 underruns (7 since start)".
    if (now - lastUnderrunReport_ < std::chrono::seconds(1)) return;
    const uint64_t total = underruns_.load(std::memory_order_relaxed);
    if (total == reportedUnderruns_) return;
    const uint64_t fresh = total - reportedUnderruns_;
    say("lidophone: audio: " + std::to_string(fresh) + (fresh == 1 ? " underrun" : " underruns") + " (" +
        std::to_string(total) + " since start)");
    reportedUnderruns_ = total;
    lastUnderrunReport_ = now;
}

// With no log callback, lines go to stderr.
void AudioContext::say(const std::string& line) const {
    if (options_.log) options_.log(line);
    else std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace wa
