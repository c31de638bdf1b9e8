// Each vector kernel in the AVX2/FMA set against its plain twin, on one
// render quantum's worth of work repeated: prints
//   kernel.NAME.sse2_ns, kernel.NAME.avx2_ns: time per call in each set
//   kernel.NAME.speedup_x: plain / AVX2
// (nothing when the processor lacks AVX2).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

#include "webaudio/dsp/BiquadLoop.h"
#include "webaudio/dsp/PeriodicWave.h"
#include "webaudio/dsp/VectorKernels.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best of five batches, in nanoseconds a call.
double timeCall(const std::function<void()>& call) {
    // Each batch makes 20000 calls and divides its elapsed time by that count, and the minimum
    // over five batches is kept; a batch taking 2 ms (2 000 000 ns) thus gives 100 ns a call.
    constexpr int kCalls = 20000;
    double best = 1e30;
    for (int batch = 0; batch < 5; ++batch) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kCalls; ++i) call();
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kCalls);
    }
    return best;
}

std::vector<float> wave(size_t n, float scale, float offset) {
    std::vector<float> v(n);
    // A slow sine stepping 0.013 radians a sample, spanning offset ± scale: wave(n, 0.3f, 0.6f)
    // stays within 0.3 to 0.9, and wave(n, 300.f, -20.f) within -320 to 280.
    for (size_t i = 0; i < n; ++i) v[i] = offset + scale * std::sin(0.013f * float(i));
    return v;
}

}  // namespace

int main() {
    using wa::VectorKernels;
    // Returns 0 rather than an error, so a processor without AVX2 yields no figures and no
    // failure.
    if (!wa::processorHasAvx2()) {
        std::fprintf(stderr, "kernels-bench: no AVX2/FMA on this processor\n");
        return 0;
    }
    // Both references are kernel sets, and every entry of the table below runs once with each, so
    // the two timings come from the same code path over the same buffers.
    const VectorKernels& plain = wa::vectorKernels(wa::SimdLevel::Sse2);
    const VectorKernels& avx2 = wa::vectorKernels(wa::SimdLevel::Avx2);
    constexpr size_t n = 128;
    // x holds n + 128 = 256 samples, so the FIR run, which starts at x + 127, has 127 samples
    // before its first input and 129 from it onward.
    auto x = wave(n + 128, 0.5f, 0.0f), g = wave(n, 0.3f, 0.6f), cents = wave(n, 300.f, -20.f);
    auto hz = wave(n, 40.f, 440.f), y = std::vector<float>(n), increments = wave(n, 0.5f, 9.4f);
    std::vector<float> taps(128, 0.01f);
    auto saw = wa::PeriodicWave::basic(wa::OscillatorShape::Sawtooth, 48000);
    auto pair = saw->tablesFor(440.f);
    // The sawtooth read blends its pair's two tables by the pair's lowerWeight.
    const wa::WavetableRead read{pair.higher, pair.lower, pair.lowerWeight, uint32_t(saw->tableSize() - 1)};
    auto sine = wa::PeriodicWave::basic(wa::OscillatorShape::Sine, 48000);
    auto sinePair = sine->tablesFor(440.f);
    // Unlike the sawtooth read, the weight here is given as 0 rather than the pair's lowerWeight.
    const wa::WavetableRead sineRead{sinePair.higher, sinePair.lower, 0.f, uint32_t(sine->tableSize() - 1)};
    const double coefficients[5] = {0.0035, 0.007, 0.0035, -1.97, 0.984};
    wa::BiquadBlock prepared;
    wa::detail::prepareBiquadBlock(coefficients, prepared);
    std::vector<double> perFrame;
    // With n = 128 this appends 8 runs of ten doubles, 80 in all: the five coefficients, then five
    // values that are zero except the fourth, 1e-5.
    for (size_t run = 0; run < n / 16; ++run) {  // runs of 16 frames, each moving a little
        perFrame.insert(perFrame.end(), coefficients, coefficients + 5);
        for (int j = 0; j < 5; ++j) perFrame.push_back(j == 3 ? 1e-5 : 0.0);
    }
    // The biquad and biquad_varying entries share this state and carry it from call to call; it is
    // never reset between timings.
    double state[4] = {0, 0, 0, 0};
    // A convolver step: 8 partitions of a 1024-point stage, 256 bins.
    const int stride = 528, partitions = 8;
    std::vector<std::vector<float>> spectra(2 * partitions);
    std::vector<const float*> xs, hs;
    for (int m = 0; m < 2 * partitions; ++m) spectra[m] = wave(2 * stride, 0.1f, 0.0f);
    for (int m = 0; m < partitions; ++m) {
        xs.push_back(spectra[m].data());
        hs.push_back(spectra[partitions + m].data());
    }
    std::vector<float> acc(2 * stride);
    // A convolver's unpack or repack step: 256 pairs of a 1024-point stage
    // (one row) and of an 8192-point stage (eight rows).
    constexpr int kPairsFrom = 256, kPairsTo = 512;
    // Gives m / 2 + 1 values of the cosine or sine of -πk/m; for m = 1024 that is 513 entries, the
    // last at -π/2 (cosine about 0, sine -1).
    auto pairTwiddles = [](int m, bool sine) {
        std::vector<float> w(m / 2 + 1);
        for (int k = 0; k <= m / 2; ++k) {
            const double angle = -std::numbers::pi * k / m;
            w[k] = float(sine ? std::sin(angle) : std::cos(angle));
        }
        return w;
    };
    const auto cos1024 = pairTwiddles(1024, false), sin1024 = pairTwiddles(1024, true);
    const auto cos8192 = pairTwiddles(8192, false), sin8192 = pairTwiddles(8192, true);
    // packed has 16384 floats and spectrum 16386, so the 8192-point calls can use spectrum and
    // spectrum + 8193 as two halves of 8193 each; the 1024-point calls use spectrum + 1025.
    auto packed = wave(2 * 8192, 0.2f, 0.0f), spectrum = wave(2 * 8192 + 2, 0.2f, 0.1f);

    // A filter's nine designs of a quantum.
    double angles[9], sines[9], cosines[9];
    // Nine angles from 0.05 to 2.45 in steps of 0.3.
    for (int i = 0; i < 9; ++i) angles[i] = 0.05 + 0.3 * i;

    struct Kernel {
        const char* name;
        std::function<void(const VectorKernels&)> run;
    };
    // The entries share buffers: clamp and approach work in place on y as the earlier entries left
    // it, so the order of this table fixes their inputs.
    const Kernel kernels[] = {
        {"gain", [&](const VectorKernels& k) { k.multiply(x.data(), g.data(), y.data(), n); }},
        {"clamp", [&](const VectorKernels& k) { k.clamp(y.data(), -1.f, 1.f, n); }},
        {"approach", [&](const VectorKernels& k) { k.approach(y.data(), 0.25, -0.7, 0.9993, n); }},
        {"detune", [&](const VectorKernels& k) { k.detune(hz.data(), 440.f, cents.data(), y.data(), n); }},
        {"phase_increments", [&](const VectorKernels& k) { k.phaseIncrements(hz.data(), 24000.f, 4096.f / 48000.f, y.data(), n); }},
        {"wavetable", [&](const VectorKernels& k) { k.wavetable(read, 17.25, increments.data(), y.data(), n); }},
        {"wavetable_sine", [&](const VectorKernels& k) { k.wavetable(sineRead, 17.25, increments.data(), y.data(), n); }},
        {"oscillate_sine", [&](const VectorKernels& k) {
             wa::FrequencySpan span;
             // The span is made afresh inside each call, so its construction is part of the time
             // measured.
             k.oscillate(sineRead, 17.25, nullptr, 440.f, cents.data(), 24000.f, 4096.f / 48000.f, y.data(), n, span, INFINITY);
         }},
        {"design_sin_cos", [&](const VectorKernels& k) { k.sinCos(angles, sines, cosines, 9); }},
        {"design_exp", [&](const VectorKernels& k) { k.exp(angles, sines, 9); }},
        {"fir128", [&](const VectorKernels& k) { k.symmetricFir128(taps.data(), x.data() + 127, y.data(), n); }},
        {"biquad", [&](const VectorKernels& k) { k.biquad(x.data(), y.data(), n, prepared, state, 1e6f); }},
        {"biquad_varying", [&](const VectorKernels& k) { k.biquadVarying(x.data(), y.data(), n, perFrame.data(), state, 1e6f); }},
        {"spectral_products", [&](const VectorKernels& k) {
             k.spectralProducts(acc.data(), acc.data() + stride, xs.data(), hs.data(), partitions, stride, 0, 256, false);
         }},
        {"unpack_pairs", [&](const VectorKernels& k) {
             k.unpackPairs(packed.data(), cos1024.data(), sin1024.data(), spectrum.data(), spectrum.data() + 1025, 1024,
                           kPairsFrom, kPairsTo);
         }},
        {"repack_pairs", [&](const VectorKernels& k) {
             k.repackPairs(spectrum.data(), spectrum.data() + 1025, cos1024.data(), sin1024.data(), packed.data(), 1024,
                           kPairsFrom, kPairsTo);
         }},
        {"unpack_pairs_eight_rows", [&](const VectorKernels& k) {
             k.unpackPairsEightRows(packed.data(), cos8192.data(), sin8192.data(), spectrum.data(),
                                    spectrum.data() + 8193, 8192, kPairsFrom, kPairsTo);
         }},
        {"repack_pairs_eight_rows", [&](const VectorKernels& k) {
             k.repackPairsEightRows(spectrum.data(), spectrum.data() + 8193, cos8192.data(), sin8192.data(),
                                    packed.data(), 8192, kPairsFrom, kPairsTo);
         }},
    };
    for (const Kernel& kernel : kernels) {
        // The plain set is timed first, then AVX2; the speedup is a / b, so 400 ns against 100 ns
        // prints 4.00 x.
        const double a = timeCall([&] { kernel.run(plain); });
        const double b = timeCall([&] { kernel.run(avx2); });
        std::printf("kernel.%s.sse2_ns: %.0f ns\n", kernel.name, a);
        std::printf("kernel.%s.avx2_ns: %.0f ns\n", kernel.name, b);
        std::printf("kernel.%s.speedup_x: %.2f x\n", kernel.name, a / b);
    }
    return 0;
}
