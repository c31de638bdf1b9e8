/*
 * Implements the stepped real FFT. The constructor chooses the cut, makes the FFTW plans and
 * precomputes the row twiddles and pairing factors. A forward transform runs forwardColumns for
 * every column step, then forwardRow for every row (twiddle, then transform), then unpack. The
 * inverse runs repack, inverseRow (transform, then conjugate twiddle) and inverseColumns. Every
 * step works in place on the caller's buffer and only reads members.
 */
#include "webaudio/dsp/SteppedRealFft.h"

#include "webaudio/dsp/VectorKernels.h"
#include "webaudio/dsp/VectorKernelsPairing.h"

#include <fftw3.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace wa {

namespace {

// Multiplies interleaved complex values by a twiddle row (see the header for
// the table layout); the conjugate twiddle when Conjugate is set.
template <bool Conjugate>
void rotate(float* __restrict data, const float* __restrict cosines, const float* __restrict sines, int floats)
{
    // Without Conjugate, re' = re c - im s and im' = im c + re s with s = sin(angle), a product
    // with e^(i angle) = W_M^(row*column); with Conjugate it is a product with e^(-i angle).
    for (int j = 0; j < floats; j += 2) {
        float re = data[j];
        float im = data[j + 1];
        if constexpr (Conjugate) {
            data[j] = re * cosines[j] - im * sines[j];
            data[j + 1] = im * cosines[j + 1] - re * sines[j + 1];
        } else {
            data[j] = re * cosines[j] + im * sines[j];
            data[j + 1] = im * cosines[j + 1] + re * sines[j + 1];
        }
    }
}

fftwf_complex* asComplex(float* data) { return reinterpret_cast<fftwf_complex*>(data); }

}  // namespace

SteppedRealFft::Geometry SteppedRealFft::geometryFor(int halfSize, int maxRowPoints)
{
    // Rejects a halfSize below 2 or not a power of two, and a maxRowPoints below 64.
    if (halfSize < 2 || !std::has_single_bit(static_cast<unsigned>(halfSize)) || maxRowPoints < 64)
        throw std::invalid_argument("SteppedRealFft: size must be a power of two");
    Geometry g{};
    // Example: halfSize 4096 with maxRowPoints 700 gives rowPoints 512, rows 8, columnsPerStep 64,
    // columnSteps 8 and pairCount 2049; halfSize 32 with maxRowPoints 64 gives one row of 32 and
    // no column steps.
    g.rowPoints = std::min(halfSize, static_cast<int>(std::bit_floor(static_cast<unsigned>(maxRowPoints))));
    g.rows = halfSize / g.rowPoints;
    g.columnsPerStep = std::min(g.rowPoints, 64);
    g.columnSteps = g.rows > 1 ? g.rowPoints / g.columnsPerStep : 0;
    g.pairCount = halfSize / 2 + 1;
    return g;
}

SteppedRealFft::SteppedRealFft(int halfSize, int maxRowPoints)
    : m_(halfSize)
    , geometry_(geometryFor(halfSize, maxRowPoints))
    , rowsLog2_(std::countr_zero(static_cast<unsigned>(geometry_.rows)))
    , rowShift_(std::countr_zero(static_cast<unsigned>(geometry_.rowPoints)))
{
    const int rows = geometry_.rows;
    const int rowPoints = geometry_.rowPoints;
    // The row plans exist even with one row, where the row transform is the whole M-point DFT;
    // column plans and twiddles exist only with several rows.
    rowForward_ = complexFftPlan(rowPoints, 1, 1, rowPoints, -1);
    rowInverse_ = complexFftPlan(rowPoints, 1, 1, rowPoints, +1);
    if (rows > 1) {
        columnForward_ = complexFftPlan(rows, geometry_.columnsPerStep, rowPoints, 1, -1);
        columnInverse_ = complexFftPlan(rows, geometry_.columnsPerStep, rowPoints, 1, +1);
        twiddleCos_ = AlignedFloats(2 * static_cast<size_t>(m_));
        twiddleSin_ = AlignedFloats(2 * static_cast<size_t>(m_));
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < rowPoints; ++column) {
                double angle = -2 * std::numbers::pi * row * column / m_;
                size_t at = 2 * (static_cast<size_t>(row) * rowPoints + column);
                twiddleCos_[at] = twiddleCos_[at + 1] = static_cast<float>(std::cos(angle));
                twiddleSin_[at] = static_cast<float>(-std::sin(angle));
                twiddleSin_[at + 1] = static_cast<float>(std::sin(angle));
            }
        }
    }
    pairCos_ = AlignedFloats(pairCount());
    pairSin_ = AlignedFloats(pairCount());
    for (int k = 0; k < pairCount(); ++k) {
        // e^(-i pi k / M) is W_2M^k, the factor that separates the even-sample and odd-sample
        // halves when bins k and M-k are paired.
        double angle = -std::numbers::pi * k / m_;
        pairCos_[k] = static_cast<float>(std::cos(angle));
        pairSin_[k] = static_cast<float>(std::sin(angle));
    }
}

void SteppedRealFft::forwardColumns(float* data, int step) const
{
    // Step s starts at complex column s * columnsPerStep, which is float 2 * s * columnsPerStep,
    // and the column plan, made for columnsPerStep columns, runs in place from there.
    float* first = data + 2 * step * geometry_.columnsPerStep;
    fftwf_execute_dft(columnForward_, asComplex(first), asComplex(first));
}

void SteppedRealFft::forwardRow(float* data, int row) const
{
    size_t offset = 2 * static_cast<size_t>(row) * geometry_.rowPoints;
    // Row 0 has angle 0 for every column, so its twiddles are all 1 and its rotation is skipped.
    if (row > 0)
        rotate<false>(data + offset, twiddleCos_.data() + offset, twiddleSin_.data() + offset, 2 * geometry_.rowPoints);
    fftwf_execute_dft(rowForward_, asComplex(data + offset), asComplex(data + offset));
}

void SteppedRealFft::inverseRow(float* data, int row) const
{
    size_t offset = 2 * static_cast<size_t>(row) * geometry_.rowPoints;
    fftwf_execute_dft(rowInverse_, asComplex(data + offset), asComplex(data + offset));
    // The inverse row undoes the forward order: transform first, then the conjugate twiddle.
    if (row > 0)
        rotate<true>(data + offset, twiddleCos_.data() + offset, twiddleSin_.data() + offset, 2 * geometry_.rowPoints);
}

void SteppedRealFft::inverseColumns(float* data, int step) const
{
    float* first = data + 2 * step * geometry_.columnsPerStep;
    fftwf_execute_dft(columnInverse_, asComplex(first), asComplex(first));
}

// The pairing of bins k and M-k (see VectorKernelsPairing.h), by the vector
// kernels for the shapes the convolver's stages have (one row, eight rows).
void SteppedRealFft::unpack(const float* data, float* re, float* im, int begin, int end) const
{
    const VectorKernels& kernels = vectorKernels();
    // Any other row count falls to the generic loop, which finds each bin through position(); for
    // example, with 8 rows of 512, bin 10 sits at (2 << 9) + 1 = 1025.
    if (geometry_.rows == 1)
        kernels.unpackPairs(data, pairCos_.data(), pairSin_.data(), re, im, m_, begin, end);
    else if (geometry_.rows == 8)
        kernels.unpackPairsEightRows(data, pairCos_.data(), pairSin_.data(), re, im, m_, begin, end);
    else
        detail::unpackPairsLoop(data, pairCos_.data(), pairSin_.data(), re, im, m_, begin, end,
                                [this](int k) { return position(k); });
}

void SteppedRealFft::repack(const float* re, const float* im, float* data, int begin, int end) const
{
    const VectorKernels& kernels = vectorKernels();
    // Uses the same dispatch as unpack, in the other direction.
    if (geometry_.rows == 1)
        kernels.repackPairs(re, im, pairCos_.data(), pairSin_.data(), data, m_, begin, end);
    else if (geometry_.rows == 8)
        kernels.repackPairsEightRows(re, im, pairCos_.data(), pairSin_.data(), data, m_, begin, end);
    else
        detail::repackPairsLoop(re, im, pairCos_.data(), pairSin_.data(), data, m_, begin, end,
                                [this](int k) { return position(k); });
}

void SteppedRealFft::forward(float* data, float* re, float* im) const
{
    // Column steps come first (there are none with one row), then every row, then all pairCount()
    // pairs: the order the stepped calls must keep too.
    for (int step = 0; step < geometry_.columnSteps; ++step)
        forwardColumns(data, step);
    for (int row = 0; row < geometry_.rows; ++row)
        forwardRow(data, row);
    unpack(data, re, im, 0, pairCount());
}

}  // namespace wa
