// The cymatics particle step, on a bare image.
#include "VizTestSupport.h"

namespace lido::viz::test {
namespace {

// One case: the sound's bands, the plate's mode numbers m and n, and the base speed set on the
// visualizer.
struct StepCase {
    const char* name;
    FrequencyBands bands;
    double m, n, speed;
};

// Every particle lands within the shake of the point the plate's slope sends
// it to, and the shake is as wide as its amplitude and the sound make it.
TEST(ParticleStep, FollowsTheSlopeOfTheSquaredAmplitudeWithinTheShake)
{
    const StepCase cases[] = {
        {"silence", {0, 0, 0}, 3, 5, 0.008},
        {"loud chord", {0.5, 0.2, 0.4}, 2, 7, 0.02},
        {"bass only", {0.8, 0, 0}, 4, 1, 0.005},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        FixedSound sound;
        sound.bands = c.bands;
        ThemeSetting theme;
        Visualizer viz(sound, theme.reader());
        viz.setShape("square");
        viz.setM(c.m);
        viz.setN(c.n);
        viz.setSpeed(c.speed);
        // A 24 × 24 grid from -0.92 to 0.92 in steps of 0.08, so every start point lies on the
        // square plate.
        std::vector<std::pair<float, float>> grid;
        for (int i = 0; i < 24; ++i)
            for (int j = 0; j < 24; ++j)
                grid.emplace_back(-0.92f + 0.08f * i, -0.92f + 0.08f * j);
        place(viz, grid);

        QImage image = transparentImage(120, 80);
        // A single step, so each particle's move can be checked against its start.
        viz.render(image);

        // Bass raises m and treble raises n by up to 3. The loud chord gives mEff 3.5, nEff 8.2,
        // energy 0.5 + 0.1 + 0.12 = 0.72, and s = 0.02 × 3.88 = 0.0776.
        const double mEff = c.m + 3 * c.bands.bass, nEff = c.n + 3 * c.bands.treble;
        const double energy = c.bands.bass + 0.5 * c.bands.mid + 0.3 * c.bands.treble;
        const double s = c.speed * (1 + 4 * energy);
        // h is the forward-difference step for the slope; tolerance allows for positions being
        // stored as float.
        const double h = 0.005, tolerance = 2e-4;
        double widestShake = 0;
        int farMoves = 0;
        for (std::size_t i = 0; i < grid.size(); ++i) {
            const double x = grid[i].first, y = grid[i].second;
            const double a = plateAmplitude(x, y, mEff, nEff);
            const double gradX = (std::pow(plateAmplitude(x + h, y, mEff, nEff), 2) - a * a) / h;
            const double gradY = (std::pow(plateAmplitude(x, y + h, mEff, nEff), 2) - a * a) / h;
            // The expected centre is one step down the slope of the squared amplitude, scaled by
            // 1.5 × s.
            const double cx = x - gradX * 1.5 * s, cy = y - gradY * 1.5 * s;
            // Half of the shake's full width, 0.3 s + s |a| (0.5 + 2 energy); in silence with a =
            // 0 this is 0.15 s.
            const double halfShake = (0.3 * s + s * std::fabs(a) * (0.5 + 2 * energy)) / 2;
            const double gotX = viz.particles().x[i], gotY = viz.particles().y[i];
            // The bounds are clamped to [-1, 1] because the square boundary keeps particles on the
            // plate.
            EXPECT_GE(gotX, std::clamp(cx - halfShake, -1.0, 1.0) - tolerance) << x << ", " << y;
            EXPECT_LE(gotX, std::clamp(cx + halfShake, -1.0, 1.0) + tolerance) << x << ", " << y;
            EXPECT_GE(gotY, std::clamp(cy - halfShake, -1.0, 1.0) - tolerance) << x << ", " << y;
            EXPECT_LE(gotY, std::clamp(cy + halfShake, -1.0, 1.0) + tolerance) << x << ", " << y;
            // Only centres away from the edge count here, since clamping there cannot cut the
            // shake short; the ratio reaches 1 at the shake's edge.
            if (std::fabs(cx) < 0.95 && std::fabs(cy) < 0.95)
                widestShake = std::max(widestShake, std::fabs(gotX - cx) / halfShake);
            // A far move is one where the slope's step exceeds ten half-shakes.
            if (std::hypot(gradX, gradY) * 1.5 * s > 10 * halfShake)
                ++farMoves;
        }
        EXPECT_GT(widestShake, 0.9);            // the shake uses its whole width
        EXPECT_GT(farMoves, int(grid.size()) / 4);  // and the slope, not the shake, moves most particles
    }
}

TEST(ParticleStep, InSilenceParticlesGatherOnTheNodalLines)
{
    for (const char* shape : {"circle", "square"}) {
        SCOPED_TRACE(shape);
        FixedSound silence;
        ThemeSetting theme;
        Visualizer viz(silence, theme.reader());
        viz.setShape(shape);
        QImage image = transparentImage(300, 200);
        viz.render(image);  // the circle's first step puts the corners on the rim
        // Scored against mode numbers 3 and 5; silence adds nothing to them.
        const double before = meanAbsAmplitude(viz.particles(), 3, 5);
        for (int frame = 0; frame < 300; ++frame)
            viz.render(image);
        const double after = meanAbsAmplitude(viz.particles(), 3, 5);
        // Over 300 silent frames, the mean |amplitude|, a measure of distance from the nodal
        // lines, must fall below 35% of where it started.
        EXPECT_LT(after, 0.35 * before) << before << " -> " << after;
    }
}

TEST(ParticleStep, EqualModeNumbersInSilenceGiveOnlyABoundedRandomWalk)
{
    FixedSound silence;
    ThemeSetting theme;
    Visualizer viz(silence, theme.reader());
    viz.setShape("square");
    // With m equal to n, plateAmplitude is zero everywhere, so there is no slope and each step is
    // only the shake.
    viz.setM(4);
    viz.setN(4);
    viz.setParticleCount(2000);
    for (std::size_t i = 0; i < 2000; ++i) {  // away from the edges
        viz.particles().x[i] *= 0.5f;
        viz.particles().y[i] *= 0.5f;
    }
    const std::vector<float> startX = viz.particles().x, startY = viz.particles().y;
    // With a = 0 and no sound, the half-shake is 0.15 × speed, the farthest one step can move on
    // either axis.
    const double bound = 0.15 * viz.speed;
    QImage image = transparentImage(60, 40);
    double widest = 0;
    for (int frame = 0; frame < 50; ++frame) {
        const std::vector<float> x = viz.particles().x, y = viz.particles().y;
        viz.render(image);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double dx = viz.particles().x[i] - x[i], dy = viz.particles().y[i] - y[i];
            // The 1e-7 covers float rounding in the stored positions.
            ASSERT_LE(std::fabs(dx), bound + 1e-7);
            ASSERT_LE(std::fabs(dy), bound + 1e-7);
            widest = std::max({widest, std::fabs(dx), std::fabs(dy)});
        }
    }
    // The walk must come close to its bound, which shows the shake is not narrowed.
    EXPECT_GT(widest, 0.95 * bound);
    // No pull: the cloud does not drift as a whole.
    double driftX = 0, driftY = 0;
    for (std::size_t i = 0; i < startX.size(); ++i) {
        driftX += viz.particles().x[i] - startX[i];
        driftY += viz.particles().y[i] - startY[i];
    }
    // The mean displacement after 50 frames must stay under 1% of the 50 × bound that a steady
    // pull could reach.
    EXPECT_LT(std::fabs(driftX / 2000), 0.01 * bound * 50);
    EXPECT_LT(std::fabs(driftY / 2000), 0.01 * bound * 50);
}

struct BoundaryCase {
    const char* shape;
    float x, y;
    float expectX, expectY;  // where the particle ends, within the shake
};

TEST(ParticleStep, BoundariesKeepParticlesOnThePlate)
{
    // (1, 1) lies at distance √2, and placed on the rim along its ray it becomes (√0.5, √0.5);
    // likewise (-1, 0.5) is divided by √1.25.
    const double r = std::sqrt(0.5);
    const BoundaryCase cases[] = {
        // The circle puts a particle beyond the rim on the rim, on its ray.
        {"circle", 1.0f, 1.0f, float(r), float(r)},
        {"circle", -1.0f, 0.5f, float(-1 / std::sqrt(1.25)), float(0.5 / std::sqrt(1.25))},
        {"circle", 0.0f, -1.0f, 0.0f, -1.0f},
        {"circle", 0.3f, 0.2f, 0.3f, 0.2f},
        // The square leaves its corners alone and clamps each axis.
        {"square", 1.0f, 1.0f, 1.0f, 1.0f},
        {"square", -0.95f, 0.95f, -0.95f, 0.95f},
        // Any shape but the circle is a square.
        {"hexagon", 1.0f, -1.0f, 1.0f, -1.0f},
    };
    for (const BoundaryCase& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + " " + std::to_string(c.x) + ", " + std::to_string(c.y));
        FixedSound silence;
        ThemeSetting theme;
        Visualizer viz(silence, theme.reader());
        viz.setM(2);
        viz.setN(2);  // no pull: only the shake and the boundary act
        viz.setShape(c.shape);
        place(viz, {{c.x, c.y}});
        QImage image = transparentImage(60, 40);
        viz.render(image);
        const float x = viz.particles().x[0], y = viz.particles().y[0];
        // At most one step's shake, plus room for rounding.
        const double shake = 0.15 * viz.speed + 1e-6;
        EXPECT_NEAR(x, c.expectX, shake);
        EXPECT_NEAR(y, c.expectY, shake);
        EXPECT_LE(std::fabs(x), 1.0f);
        EXPECT_LE(std::fabs(y), 1.0f);
        // Only the circle bounds the distance from the centre; the square's corners lie at √2.
        if (std::string(c.shape) == "circle") {
            EXPECT_LE(std::hypot(x, y), 1.0 + 1e-6);
        }
    }
}

TEST(ParticleStep, ChangingToTheCircleMovesTheCornersOntoTheRimAtTheNextStep)
{
    FixedSound silence;
    ThemeSetting theme;
    Visualizer viz(silence, theme.reader());
    viz.setShape("square");
    QImage image = transparentImage(120, 80);
    // Five square steps leave many particles in the corners, beyond the unit circle.
    for (int frame = 0; frame < 5; ++frame)
        viz.render(image);
    int outside = 0;
    for (int i = 0; i < viz.particleCount(); ++i)
        outside += std::hypot(viz.particles().x[std::size_t(i)], viz.particles().y[std::size_t(i)]) > 1.0;
    ASSERT_GT(outside, 100);

    viz.setShape("circle");
    const std::vector<float> x = viz.particles().x, y = viz.particles().y;
    EXPECT_EQ(viz.particles().x, x);  // the setter moves nothing
    // The first circle step brings every one of them back within radius 1.
    viz.render(image);
    for (int i = 0; i < viz.particleCount(); ++i)
        ASSERT_LE(std::hypot(viz.particles().x[std::size_t(i)], viz.particles().y[std::size_t(i)]), 1.0 + 1e-6);
}

TEST(ParticleStep, SettingTheCountReseedsEveryParticleOverTheSquare)
{
    FixedSound silence;
    ThemeSetting theme;
    Visualizer viz(silence, theme.reader());
    // 15000 is the count a new visualizer starts with.
    EXPECT_EQ(viz.particleCount(), 15000);
    QImage image = transparentImage(120, 80);
    for (int frame = 0; frame < 100; ++frame)
        viz.render(image);
    // After 100 silent frames the particles sit near the nodal lines; this is the baseline the
    // reseed must beat.
    const double settled = meanAbsAmplitude(viz.particles(), 3, 5);
    const std::vector<float> before = viz.particles().x;

    viz.setParticleCount(15000);  // the same count still reseeds
    ASSERT_EQ(viz.particleCount(), 15000);
    int same = 0, beyondRim = 0;
    double meanX = 0, meanY = 0;
    for (std::size_t i = 0; i < 15000; ++i) {
        const float x = viz.particles().x[i], y = viz.particles().y[i];
        ASSERT_TRUE(x >= -1 && x < 1 && y >= -1 && y < 1);
        same += x == before[i];
        beyondRim += std::hypot(x, y) > 1;
        meanX += x / 15000;
        meanY += y / 15000;
    }
    // Allows a few positions to match by chance.
    EXPECT_LT(same, 10);
    // Uniform over the square: about 1 − π/4 of it lies beyond the rim.
    EXPECT_NEAR(beyondRim / 15000.0, 1 - M_PI / 4, 0.02);
    EXPECT_NEAR(meanX, 0, 0.02);
    EXPECT_NEAR(meanY, 0, 0.02);
    // Fresh uniform positions lie far from the nodal lines again, at more than twice the settled
    // mean |amplitude|.
    EXPECT_GT(meanAbsAmplitude(viz.particles(), 3, 5), 2 * settled);

    viz.setParticleCount(5000);
    EXPECT_EQ(viz.particleCount(), 5000);
    viz.setParticleCount(-3);  // nothing to draw, nothing breaks
    EXPECT_EQ(viz.particleCount(), 0);
    // Rendering with no particles must still run.
    viz.render(image);
}

}  // namespace
}  // namespace lido::viz::test
