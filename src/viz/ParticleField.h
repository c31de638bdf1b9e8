#pragma once

#include "audio/Random.h"

#include <vector>

namespace lido::viz {

// What one particle step needs, worked out once per frame from the sound.
struct ParticleStep {
    float m = 3;       // effective mode numbers M' and N'
    float n = 5;
    float step = 0.008f;  // s = speed × (1 + 4E)
    float energy = 0;     // E
    bool circle = true;   // circle rim, otherwise the square's edges
};

// The particles on the plate, as two plain arrays of positions in plate
// coordinates: both axes from -1 to 1, (0, 0) the centre, +y downward.
class ParticleField {
public:
    // Draws every x and y uniformly from [-1, 1), discarding the old ones.
    void seed(int count, Random& random);
    // Moves each particle down the slope of the squared plate amplitude
    // towards the nodal lines, shakes it by the local amplitude and keeps it
    // on the plate.
    void step(const ParticleStep& params, Random& random);

    int size() const { return int(x.size()); }

    std::vector<float> x;
    std::vector<float> y;

private:
    // Two uniform numbers in [0, 1) per particle, drawn before the step so
    // the step itself is one branch-free pass.
    std::vector<float> shakeX_;
    std::vector<float> shakeY_;
};

}  // namespace lido::viz
