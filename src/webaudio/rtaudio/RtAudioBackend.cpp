// The sound-card outputs through RtAudio, built as the module that
// AudioBackendModule.cpp opens when the first output is wanted.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <rtaudio/RtAudio.h>

#include "webaudio/AudioBackend.h"

namespace wa {
namespace {

class RtAudioDevice;
// RtAudio's error callback carries no user data; it runs on the stream's
// thread right after our render callback, which leaves its device here.
thread_local RtAudioDevice* tStreamDevice = nullptr;

// Owns one RtAudio instance and one chosen output device; the stream opens only in start, and
// failed_ is set by the error callback on the stream's thread and read with acquire by failed().
class RtAudioDevice final : public AudioDevice {
public:
    RtAudioDevice(std::unique_ptr<RtAudio> rt, unsigned device, unsigned rate, int channels, unsigned frames,
                  std::string name)
        : rt_(std::move(rt)), device_(device), rate_(rate), channels_(channels), frames_(frames), name_(std::move(name)) {}
    ~RtAudioDevice() override { stop(); }

    float sampleRate() const override { return static_cast<float>(rate_); }
    int channels() const override { return channels_; }
    unsigned bufferFrames() const override { return frames_; }
    std::string name() const override { return name_; }
    bool failed() const override { return failed_.load(std::memory_order_acquire); }

    // The render callback is stored before the stream opens. A failure at any step leaves the
    // stream closed and returns false, with a reason when whyNot is given.
    bool start(RenderCallback render, std::string* whyNot) override {
        render_ = std::move(render);
        RtAudio::StreamParameters out;
        out.deviceId = device_;
        out.nChannels = static_cast<unsigned>(channels_);
        // openStream may change the buffer size passed to it; the size it settles on goes into
        // frames_ only once the stream is open.
        unsigned frames = frames_;
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_MINIMIZE_LATENCY | RTAUDIO_SCHEDULE_REALTIME;
        options.streamName = "Lidophone";
        try {
            rt_->openStream(&out, nullptr, RTAUDIO_FLOAT32, rate_, &frames, &RtAudioDevice::callback, this, &options,
                            &RtAudioDevice::onStreamError);
            // With an error callback set, RtAudio reports a failed open
            // through it instead of throwing.
            if (!rt_->isStreamOpen()) {
                if (whyNot) *whyNot = "the stream did not open";
                return false;
            }
            frames_ = frames;
            rt_->startStream();
            if (!rt_->isStreamRunning()) {
                rt_->closeStream();
                if (whyNot) *whyNot = "the stream did not start";
                return false;
            }
        } catch (const RtAudioError& e) {
            if (whyNot) *whyNot = e.getMessage();
            // The exception can come after the open, from startStream, so an open stream is closed
            // here.
            if (rt_->isStreamOpen()) rt_->closeStream();
            return false;
        }
        return true;
    }

    // abortStream drops queued audio instead of draining it; errors while shutting down are
    // swallowed, since stop also runs from the destructor.
    void stop() override {
        try {
            if (rt_->isStreamRunning()) rt_->abortStream();
            if (rt_->isStreamOpen()) rt_->closeStream();
        } catch (const RtAudioError&) {
        }
    }

private:
    // Runs on the stream's thread for each buffer of interleaved float32 frames and records its
    // device for onStreamError before anything else.
    static int callback(void* output, void*, unsigned frames, double, RtAudioStreamStatus status, void* self) {
        auto* d = static_cast<RtAudioDevice*>(self);
        tStreamDevice = d;
        // A stream that failed is over: stop calling back (RtAudio's
        // PulseAudio loop would otherwise spin on a dead connection).
        if (d->failed_.load(std::memory_order_relaxed)) {
            std::memset(output, 0, size_t(frames) * size_t(d->channels_) * sizeof(float));
            // RtAudio takes a return of 2 as abort at once, without draining, which ends the
            // callbacks.
            return 2;
        }
        d->render_(static_cast<float*>(output), frames, d->channels_, (status & RTAUDIO_OUTPUT_UNDERFLOW) != 0, -1);
        return 0;
    }

    // Only tStreamDevice is reachable here, so an error raised on a thread where no callback has
    // run yet marks no device as failed.
    static void onStreamError(RtAudioError::Type type, const std::string&) {
        // Warnings while streaming are failed writes or reads; the stream
        // does not come back from them. Anything else has stopped it.
        if (tStreamDevice && type != RtAudioError::DEBUG_WARNING)
            tStreamDevice->failed_.store(true, std::memory_order_release);
    }

    std::unique_ptr<RtAudio> rt_;
    unsigned device_;
    unsigned rate_;
    int channels_;
    unsigned frames_;
    std::string name_;
    RenderCallback render_;
    std::atomic<bool> failed_{false};
};

// The device's nonzero preferred rate wins, then 48000 or 44100 if listed, then the last listed
// rate; e.g. a list {22050, 96000} with no preference gives 96000, and an empty list gives 48000.
unsigned pickRate(const RtAudio::DeviceInfo& info) {
    if (info.preferredSampleRate) return info.preferredSampleRate;
    for (unsigned r : info.sampleRates)
        if (r == 48000) return r;
    for (unsigned r : info.sampleRates)
        if (r == 44100) return r;
    return info.sampleRates.empty() ? 48000 : info.sampleRates.back();
}

// Equal length and equal characters after std::tolower on each.
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// The APIs to look at, most wanted first: a sound server before raw ALSA.
std::vector<RtAudio::Api> apisInPreference() {
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    const RtAudio::Api preference[] = {RtAudio::LINUX_PULSE, RtAudio::UNIX_JACK, RtAudio::LINUX_ALSA,
                                       RtAudio::MACOSX_CORE, RtAudio::WINDOWS_WASAPI, RtAudio::WINDOWS_DS};
    std::vector<RtAudio::Api> apis;
    for (RtAudio::Api api : preference)
        if (std::find(compiled.begin(), compiled.end(), api) != compiled.end()) apis.push_back(api);
    return apis;
}

// An empty wanted name matches every API; otherwise the short name or the display name must match,
// ignoring case.
bool apiMatches(RtAudio::Api api, const std::string& wanted) {
    return wanted.empty() || sameText(RtAudio::getApiName(api), wanted) ||
           sameText(RtAudio::getApiDisplayName(api), wanted);
}

// Tries the compiled APIs in preference order that match request.api and returns a device for the
// first usable one. lastProblem is overwritten at each failure, so whyNot gives the reason from
// the last API tried.
std::unique_ptr<AudioDevice> openOutput(const AudioOutputRequest& request, std::string* whyNot) {
    std::string lastProblem = "no audio output device";
    // True from the start when no API was asked for, and set once any compiled API matches, so an
    // unknown name is reported instead of lastProblem.
    bool apiKnown = request.api.empty();
    for (RtAudio::Api api : apisInPreference()) {
        if (!apiMatches(api, request.api)) continue;
        apiKnown = true;
        try {
            auto rt = std::make_unique<RtAudio>(api);
            rt->showWarnings(false);
            const unsigned count = rt->getDeviceCount();
            if (count == 0) continue;
            unsigned dev = rt->getDefaultOutputDevice();
            if (!request.device.empty()) {
                // count serves as the not-found mark; the loop stops at the first device whose
                // name matches exactly, case included.
                dev = count;
                for (unsigned i = 0; i < count && dev == count; ++i)
                    if (rt->getDeviceInfo(i).name == request.device) dev = i;
                if (dev == count) {
                    lastProblem = "no output named \"" + request.device + "\"";
                    continue;
                }
            }
            RtAudio::DeviceInfo info = rt->getDeviceInfo(dev);
            if (!info.probed || info.outputChannels == 0) {
                lastProblem = "\"" + info.name + "\" has no outputs";
                continue;
            }
            // A requested count is capped at what the device offers, e.g. 6 on a 2-channel device
            // gives 2; with no request, stereo when possible, else mono.
            const int channels = request.channels > 0 ? std::min<int>(request.channels, int(info.outputChannels))
                                                      : (info.outputChannels >= 2 ? 2 : 1);
            const unsigned rate = request.sampleRate ? request.sampleRate : pickRate(info);
            std::string name = std::string(RtAudio::getApiName(api)) + ":" + info.name;
            const unsigned frames = request.bufferFrames ? request.bufferFrames : kPreferredDeviceFrames;
            return std::make_unique<RtAudioDevice>(std::move(rt), dev, rate, channels, frames,
                                                   std::move(name));
        } catch (const RtAudioError& e) {
            lastProblem = e.getMessage();
            continue;
        }
    }
    if (!apiKnown) lastProblem = "no audio API named \"" + request.api + "\"";
    if (whyNot) *whyNot = lastProblem;
    return nullptr;
}

std::vector<std::string> apiNames() {
    std::vector<std::string> names;
    for (RtAudio::Api api : apisInPreference()) names.push_back(RtAudio::getApiName(api));
    return names;
}

// An empty name never counts, though apiMatches would treat it as matching every API.
bool isApiName(const std::string& name) {
    for (RtAudio::Api api : apisInPreference())
        if (!name.empty() && apiMatches(api, name)) return true;
    return false;
}

// Lists every probed device with outputs across the preferred APIs; an API that throws is skipped
// and the listing goes on with the next.
std::vector<AudioOutputInfo> listOutputs() {
    std::vector<AudioOutputInfo> outputs;
    for (RtAudio::Api api : apisInPreference()) {
        try {
            RtAudio rt(api);
            rt.showWarnings(false);
            const unsigned count = rt.getDeviceCount();
            for (unsigned i = 0; i < count; ++i) {
                const RtAudio::DeviceInfo info = rt.getDeviceInfo(i);
                if (!info.probed || info.outputChannels == 0) continue;
                outputs.push_back({RtAudio::getApiName(api), RtAudio::getApiDisplayName(api), info.name,
                                   info.outputChannels, pickRate(info), info.isDefaultOutput});
            }
        } catch (const RtAudioError&) {
        }
    }
    return outputs;
}

}  // namespace
}  // namespace wa

// The module's exported entry point: the function table is built once, on the first call, and
// every call returns the same static.
extern "C" __attribute__((visibility("default"))) const wa::AudioBackend* lido_audio_backend() {
    static const wa::AudioBackend backend = [] {
        wa::AudioBackend b;
        b.openOutput = &wa::openOutput;
        b.apiNames = &wa::apiNames;
        b.isApiName = &wa::isApiName;
        b.listOutputs = &wa::listOutputs;
        return b;
    }();
    return &backend;
}
