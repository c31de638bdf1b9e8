#pragma once

#include "webaudio/dsp/AlignedFloats.h"
#include "webaudio/dsp/FftwPlanCache.h"

namespace wa {

// Real DFT of 2M points (M a power of two) whose work is cut into short steps
// that can be spread over several render calls.
//
// The 2M real samples, read as M interleaved complex values z[n] =
// x[2n] + i x[2n+1], get an M-point complex DFT split four-step style into
// M1 x M2 (M1 rows of M2 points, M2 <= maxRowPoints): column transforms, then
// per row a twiddle and a row transform. The result is in transposed order,
// which only the unpack and repack steps see. Unpacking pairs bins k and M-k to
// give the 2M-point spectrum X[0..M] in split form (two float arrays).
//
// Scaling: forward steps + unpack give 2 * DFT(x). Repack + inverse steps
// turn a spectrum Y[0..M] into sum_k Y[k] e^(+2 pi i k n / 2M) over all 2M
// bins (Hermitian-completed): the unnormalised inverse.
//
// The steps of one direction must run in order: columns, rows, unpack; or
// repack, inverse rows, inverse columns. Ranges of one kind may run in any
// order. No step allocates.
class SteppedRealFft {
public:
    // How a transform of halfSize complex points is cut up.
    struct Geometry {
        int rows;
        int rowPoints;
        int columnsPerStep;
        int columnSteps;  // 0 when there is a single row
        int pairCount;    // bin pairs (k, M-k), k in [0, M/2]
    };
    static Geometry geometryFor(int halfSize, int maxRowPoints);

    SteppedRealFft(int halfSize, int maxRowPoints);

    int halfSize() const { return m_; }
    const Geometry& geometry() const { return geometry_; }
    int columnSteps() const { return geometry_.columnSteps; }
    int rowSteps() const { return geometry_.rows; }
    int pairCount() const { return geometry_.pairCount; }

    // data: 2M floats (aligned), transformed in place.
    void forwardColumns(float* data, int step) const;
    void forwardRow(float* data, int row) const;
    void inverseRow(float* data, int row) const;
    void inverseColumns(float* data, int step) const;

    // Pairs [begin, end) of [0, pairCount()): re/im hold bins 0..M.
    void unpack(const float* data, float* re, float* im, int begin, int end) const;
    void repack(const float* re, const float* im, float* data, int begin, int end) const;

    // All forward steps and the whole unpack, for preparing filters.
    void forward(float* data, float* re, float* im) const;

private:
    int position(int k) const { return ((k & (geometry_.rows - 1)) << rowShift_) + (k >> rowsLog2_); }

    int m_;
    Geometry geometry_;
    int rowsLog2_;
    int rowShift_;  // log2(rowPoints)
    fftwf_plan columnForward_ = nullptr;
    fftwf_plan columnInverse_ = nullptr;
    fftwf_plan rowForward_;
    fftwf_plan rowInverse_;
    // Row twiddles W_M^(row * column) as {c, c} and {-s, s} per complex value,
    // laid out like the data, so the rotation is a plain float loop.
    AlignedFloats twiddleCos_;
    AlignedFloats twiddleSin_;
    // e^(-i pi k / M) for k in [0, M/2], for pairing the packed spectrum.
    AlignedFloats pairCos_;
    AlignedFloats pairSin_;
};

}  // namespace wa
