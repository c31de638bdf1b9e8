/*
 * Seeds particle positions in [-1, 1] and advances them each step. step first draws two random
 * shake values per particle into shakeX_ and shakeY_, then a templated loop moves each particle
 * down the gradient of the squared plate function. It adds shake scaled by step, energy and local
 * amplitude, and keeps the particle inside the unit circle or square. seed must come first, since
 * step indexes the shake buffers up to size().
 */
#include "viz/ParticleField.h"

#include "viz/FastCos.h"
#include "viz/VectorClones.h"

#include <algorithm>
#include <cmath>

namespace lido::viz {

namespace {

// Forward-difference step of the gradient, in plate units.
constexpr float kGradientStep = 0.005f;
// Precomputed, so the loop multiplies instead of dividing.
constexpr float kInverseGradientStep = 1.0f / kGradientStep;

// The plate function is A = cos(Nπu)·cos(Mπv) − cos(Mπu)·cos(Nπv) with
// u = (x + 1) / 2, v = (y + 1) / 2; cos(Nπu) = cosTurns(N/2 · u). A, A at
// x + h and A at y + h share four of their eight cosines.
template <bool Circle>
inline __attribute__((always_inline)) void stepParticles(float* __restrict xs, float* __restrict ys, const float* __restrict shakeX,
                   const float* __restrict shakeY, int count, const ParticleStep& p)
{
    // Halved because cosTurns takes whole turns: cos(Nπu) equals cosTurns(N/2 · u).
    const float halfM = 0.5f * p.m;
    const float halfN = 0.5f * p.n;
    const float descent = 1.5f * p.step;
    const float shakeBase = 0.3f * p.step;
    const float shakeByAmplitude = p.step * (0.5f + 2.0f * p.energy);
    for (int i = 0; i < count; ++i) {
        float x = xs[i];
        float y = ys[i];
        const float u = (x + 1.0f) * 0.5f;
        const float v = (y + 1.0f) * 0.5f;
        const float uh = (x + kGradientStep + 1.0f) * 0.5f;
        const float vh = (y + kGradientStep + 1.0f) * 0.5f;

        const float cosNu = cosTurns(halfN * u), cosMu = cosTurns(halfM * u);
        const float cosNv = cosTurns(halfN * v), cosMv = cosTurns(halfM * v);
        const float cosNuh = cosTurns(halfN * uh), cosMuh = cosTurns(halfM * uh);
        const float cosNvh = cosTurns(halfN * vh), cosMvh = cosTurns(halfM * vh);

        const float a = cosNu * cosMv - cosMu * cosNv;
        const float aAtXh = cosNuh * cosMv - cosMuh * cosNv;
        const float aAtYh = cosNu * cosMvh - cosMu * cosNvh;
        // Descending A² rather than A draws particles toward the lines where A is zero, whichever
        // side they start on.
        const float gradX = (aAtXh * aAtXh - a * a) * kInverseGradientStep;
        const float gradY = (aAtYh * aAtYh - a * a) * kInverseGradientStep;
        const float amplitude = std::fabs(a);

        x -= gradX * descent;
        y -= gradY * descent;

        // For example, with step 0.01, energy 0.5 and |A| = 1, the shake is 0.003 + 0.015·1 =
        // 0.018.
        const float shake = shakeBase + shakeByAmplitude * amplitude;
        // Subtracting 0.5 centres the draw, so a draw of 0.5 adds nothing.
        x += (shakeX[i] - 0.5f) * shake;
        y += (shakeY[i] - 0.5f) * shake;

        if constexpr (Circle) {
            // Beyond the rim: divide by the distance, which lands on the rim;
            // inside it the divisor is 1.
            const float distance = std::sqrt(std::max(x * x + y * y, 1.0f));
            x /= distance;
            y /= distance;
        } else {
            // Each axis is clamped on its own onto the square [-1, 1].
            x = std::min(std::max(x, -1.0f), 1.0f);
            y = std::min(std::max(y, -1.0f), 1.0f);
        }
        xs[i] = x;
        ys[i] = y;
    }
}

LIDO_VECTOR_CLONES
void stepOnCircle(float* xs, float* ys, const float* shakeX, const float* shakeY, int count, const ParticleStep& p)
{
    stepParticles<true>(xs, ys, shakeX, shakeY, count, p);
}

LIDO_VECTOR_CLONES
void stepOnSquare(float* xs, float* ys, const float* shakeX, const float* shakeY, int count, const ParticleStep& p)
{
    stepParticles<false>(xs, ys, shakeX, shakeY, count, p);
}

}  // namespace

void ParticleField::seed(int count, Random& random)
{
    // A negative count gives an empty field instead of a huge size.
    const auto size = std::size_t(std::max(count, 0));
    x.assign(size, 0.0f);
    y.assign(size, 0.0f);
    for (std::size_t i = 0; i < size; ++i) {
        x[i] = random.bipolar();
        y[i] = random.bipolar();
    }
    // The shake buffers are sized with the positions here; step fills them but never resizes them.
    shakeX_.assign(size, 0.0f);
    shakeY_.assign(size, 0.0f);
}

void ParticleField::step(const ParticleStep& params, Random& random)
{
    const int count = size();
    // All random draws happen here, outside the stepping loop, so that loop makes no calls and can
    // vectorise.
    for (int i = 0; i < count; ++i) {
        shakeX_[std::size_t(i)] = random.unit();
        shakeY_[std::size_t(i)] = random.unit();
    }
    // The shape picks the template instance once per step, not once per particle.
    if (params.circle)
        stepOnCircle(x.data(), y.data(), shakeX_.data(), shakeY_.data(), count, params);
    else
        stepOnSquare(x.data(), y.data(), shakeX_.data(), shakeY_.data(), count, params);
}

}  // namespace lido::viz
