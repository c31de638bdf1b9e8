#include "webaudio/dsp/OscillatorKernel.h"

#include "webaudio/dsp/PeriodicWave.h"
#include "webaudio/dsp/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace wa {

namespace {

constexpr size_t kChunk = 128;

float heldWithinNyquist(float frequencyHz, float nyquist)
{
    if (std::isnan(frequencyHz))
        return nyquist;
    return std::clamp(frequencyHz, -nyquist, nyquist);
}

double wrapped(double index, double size)
{
    const double w = index - std::floor(index / size) * size;
    return w < size ? w : 0.0;  // a tiny negative index rounds up to exactly size
}

}  // namespace

void OscillatorKernel::processConstant(float frequencyHz, float* out, size_t n, const FrameGain& gain)
{
    if (!wave_) {
        if (!gain.add)
            std::fill(out, out + n, 0.0f);
        return;
    }
    const float nyquist = float(0.5 * wave_->sampleRate());
    const float frequency = heldWithinNyquist(frequencyHz, nyquist);
    const PeriodicWave::TablePair pair = wave_->tablesFor(frequency);
    const VectorKernels& v = vectorKernels();
    const WavetableRead read{pair.higher, pair.lower, pair.lowerWeight, uint32_t(wave_->tableSize() - 1), gain.perFrame, gain.scale, gain.add};
    // Rounded to float as the browser engines do: that rounding is a slow phase
    // drift, and an exact increment leaves their renders 72-97 dB away after a
    // quarter second instead of 105-122 dB.
    const float increment = frequency * wave_->rateScale();

    float increments[kChunk];
    std::fill(increments, increments + std::min(n, kChunk), increment);
    double position = readIndex_;
    for (size_t done = 0; done < n; done += kChunk) {
        const size_t len = std::min(kChunk, n - done);
        position = v.wavetable(read.from(done), position, increments, out + done, len);
    }
    // The position summed frame by frame drifts by a few 1e-16 of an entry
    // per frame; the block's end is placed exactly.
    readIndex_ = wrapped(readIndex_ + double(n) * double(increment), double(wave_->tableSize()));
}

bool OscillatorKernel::processInOnePass(const float* f, float f0, const float* cents, float* out, size_t n,
                                        const FrameGain& gain)
{
    // Waves of many tables are left to process(): their pitch moves across
    // table pairs often enough under a moving detune that a pass made on a
    // guess costs more than it saves.
    const float limit = wave_ ? wave_->singleTableBelowHz() : 0.0f;
    if (limit <= 0.0f)
        return false;
    if (gain.add && n > kChunk)
        return false;  // a read that stops past its first run would have added some frames already
    const float* table = wave_->table(0);
    const WavetableRead read{table, table, 0.0f, uint32_t(wave_->tableSize() - 1), gain.perFrame, gain.scale, gain.add};
    const float nyquist = float(0.5 * wave_->sampleRate());
    FrequencySpan span;
    const double end =
        vectorKernels().oscillate(read, readIndex_, f, f0, cents, nyquist, wave_->rateScale(), out, n, span, limit);
    if (span.highest > limit || span.lowest < -limit)
        return false;  // rare: a pitch near Nyquist
    readIndex_ = wrapped(end, double(wave_->tableSize()));
    return true;
}

void OscillatorKernel::process(const float* frequencyHz, float* out, size_t n, const FrameGain& gain)
{
    if (!wave_) {
        if (!gain.add)
            std::fill(out, out + n, 0.0f);
        return;
    }
    const float nyquist = float(0.5 * wave_->sampleRate());
    const uint32_t mask = uint32_t(wave_->tableSize() - 1);
    const VectorKernels& v = vectorKernels();

    float increments[kChunk];
    double position = readIndex_;
    // Frequencies often repeat frame to frame; only a change costs a log2.
    float lastFrequency = std::nanf("");
    WavetableRead read{};
    for (size_t done = 0; done < n; done += kChunk) {
        const size_t len = std::min(kChunk, n - done);
        const float* hz = frequencyHz + done;
        float* y = out + done;
        const FrequencySpan span = v.phaseIncrements(hz, nyquist, wave_->rateScale(), increments, len);
        // Runs of frames that read the same table pair. The pair is chosen
        // again only when the pitch has moved by more than about a cent: the
        // crossfade weight then differs by under 0.3 %, of a difference that
        // holds only the topmost partials.
        size_t runStart = 0;
        for (size_t i = 0; i < len;) {
            if (lastFrequency == lastFrequency) {  // a pair is chosen: skip the frames it still serves
                const float tolerance = 5.0e-4f * std::fabs(lastFrequency);
                const float lo = lastFrequency - tolerance, hi = lastFrequency + tolerance;
                if (span.lowest >= lo && span.highest <= hi)
                    break;  // the whole chunk stays near this pitch
                i += v.firstOutside(hz + i, lo, hi, len - i);
                if (i == len)
                    break;
            }
            const float frequency = heldWithinNyquist(hz[i], nyquist);
            if (std::fabs(frequency - lastFrequency) <= 5.0e-4f * std::fabs(lastFrequency)) {
                ++i;  // out of range only before the clamp to Nyquist
                continue;
            }
            if (i > runStart)
                position = v.wavetable(read.from(done + runStart), position, increments + runStart, y + runStart,
                                       i - runStart);
            const PeriodicWave::TablePair pair = wave_->tablesFor(frequency);
            read = {pair.higher, pair.lower, pair.lowerWeight, mask, gain.perFrame, gain.scale, gain.add};
            lastFrequency = frequency;
            runStart = i++;
        }
        position = v.wavetable(read.from(done + runStart), position, increments + runStart, y + runStart,
                               len - runStart);
        position = wrapped(position, double(wave_->tableSize()));
    }
    readIndex_ = position;
}

}  // namespace wa
