/*
 * Opens the default audio output through RtAudio, trying each compiled-in backend in a fixed order
 * of preference and taking the first whose default output device is probed and has output
 * channels. The chosen backend, device, rate and channel count go into an RtAudioDevice. Its start
 * opens and starts a 32-bit float stream whose callback hands each buffer to the stored render
 * callback; stop closes the stream, and the destructor calls it.
 */
#include <cstdlib>
#include <cstring>
#include <memory>

#include <rtaudio/RtAudio.h>

#include "webaudio/AudioDevice.h"

namespace wa {
namespace {

class RtAudioDevice final : public AudioDevice {
public:
    RtAudioDevice(std::unique_ptr<RtAudio> rt, unsigned device, unsigned rate, int channels, std::string name)
        : rt_(std::move(rt)), device_(device), rate_(rate), channels_(channels), name_(std::move(name)) {}
    ~RtAudioDevice() override { stop(); }

    float sampleRate() const override { return static_cast<float>(rate_); }
    int channels() const override { return channels_; }
    std::string name() const override { return name_; }

    bool start(RenderCallback render) override {
        render_ = std::move(render);
        RtAudio::StreamParameters out;
        out.deviceId = device_;
        out.nChannels = static_cast<unsigned>(channels_);
        // A requested buffer size; openStream takes it by pointer and may change it to what the
        // device allows.
        unsigned frames = 256;
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_MINIMIZE_LATENCY | RTAUDIO_SCHEDULE_REALTIME;
        options.streamName = "Lidophone";
        try {
            // `this` is the callback's user data, so the device must outlive the stream, which the
            // destructor's stop ensures.
            rt_->openStream(&out, nullptr, RTAUDIO_FLOAT32, rate_, &frames, &RtAudioDevice::callback, this, &options);
            rt_->startStream();
        } catch (const RtAudioError&) {
            // A stream that opened but failed to start is closed, so a later start can open it
            // again.
            if (rt_->isStreamOpen()) rt_->closeStream();
            return false;
        }
        return true;
    }

    void stop() override {
        try {
            // Errors are swallowed because stop runs from the destructor.
            if (rt_->isStreamRunning()) rt_->stopStream();
            if (rt_->isStreamOpen()) rt_->closeStream();
        } catch (const RtAudioError&) {
        }
    }

private:
    // Returning 0 keeps the stream running; the output holds frames times channels interleaved
    // floats.
    static int callback(void* output, void*, unsigned frames, double, RtAudioStreamStatus, void* self) {
        auto* d = static_cast<RtAudioDevice*>(self);
        d->render_(static_cast<float*>(output), frames, d->channels_);
        return 0;
    }

    std::unique_ptr<RtAudio> rt_;
    unsigned device_;
    unsigned rate_;
    int channels_;
    std::string name_;
    RenderCallback render_;
};

// Takes the device's preferred rate when it has one, else 48000, else 44100 if listed, else the
// last listed rate; for example, a list of 22050 and 96000 gives 96000, and an empty list gives
// 48000.
unsigned pickRate(const RtAudio::DeviceInfo& info) {
    if (info.preferredSampleRate) return info.preferredSampleRate;
    for (unsigned r : info.sampleRates)
        if (r == 48000) return r;
    for (unsigned r : info.sampleRates)
        if (r == 44100) return r;
    return info.sampleRates.empty() ? 48000 : info.sampleRates.back();
}

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice::openDefaultOutput(std::string* whyNot) {
    auto fail = [&](const char* why) -> std::unique_ptr<AudioDevice> {
        if (whyNot) *whyNot = why;
        return nullptr;
    };
    if (const char* forced = std::getenv("LIDOPHONE_AUDIO"); forced && std::strcmp(forced, "null") == 0)
        return fail("LIDOPHONE_AUDIO=null");
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    const RtAudio::Api preference[] = {RtAudio::LINUX_PULSE, RtAudio::UNIX_JACK, RtAudio::LINUX_ALSA,
                                       RtAudio::MACOSX_CORE, RtAudio::WINDOWS_WASAPI, RtAudio::WINDOWS_DS};
    for (RtAudio::Api api : preference) {
        if (std::find(apis.begin(), apis.end(), api) == apis.end()) continue;
        try {
            auto rt = std::make_unique<RtAudio>(api);
            rt->showWarnings(false);
            // Backends without devices, or whose probing throws, are skipped for the next in the
            // list.
            if (rt->getDeviceCount() == 0) continue;
            const unsigned dev = rt->getDefaultOutputDevice();
            RtAudio::DeviceInfo info = rt->getDeviceInfo(dev);
            if (!info.probed || info.outputChannels == 0) continue;
            // At most stereo: a six-channel device opens with 2 channels, a mono one with 1.
            const int channels = info.outputChannels >= 2 ? 2 : 1;
            const unsigned rate = pickRate(info);
            std::string name = RtAudio::getApiDisplayName(api) + ": " + info.name;
            return std::make_unique<RtAudioDevice>(std::move(rt), dev, rate, channels, std::move(name));
        } catch (const RtAudioError&) {
            continue;
        }
    }
    return fail("no audio output device");
}

}  // namespace wa
