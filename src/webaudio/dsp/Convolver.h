#pragma once

#include "webaudio/dsp/ConvolverLayout.h"
#include "webaudio/dsp/ConvolverStage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace wa {

// The convolution behind ConvolverNode: input of one or two channels, output
// of two, an impulse of 1, 2 or 4 channels:
//   1: L = inL * h0, R = inR * h0
//   2: L = inL * h0, R = inR * h1
//   4: L = inL * h0 + inR * h2, R = inL * h1 + inR * h3
// with a mono input feeding both inL and inR. The output is aligned with
// direct convolution: impulse frame 0 applies to the same frame.
//
// The state of a second input lane (as large as the first: about the
// impulse's length in complex bins) is needed only for a stereo input. A
// convolver built for mono input leaves it out until handed one made by
// makeSecondLane(); a stereo block arriving before that is heard as its
// first channel alone.
//
// Built on the control thread (all allocation and FFT planning happen in the
// constructor; to change the impulse, build a new Convolver and swap it in).
// process() belongs to the render thread: no allocation, no lock, no system
// call. Its cost per block stays close to its average: the transforms of the
// long partitions are cut into steps spread over the blocks of their period.
class Convolver {
public:
    static constexpr int kBlockFrames = ConvolverStage::kBlockFrames;

    // channels: channelCount pointers to `frames` samples each (copied).
    // Throws std::invalid_argument unless channelCount is 1, 2 or 4 and
    // frames > 0. With normalize, the impulse is scaled by normalizationScale().
    Convolver(const float* const* channels, int channelCount, size_t frames, float sampleRate, bool normalize,
              const ConvolverLayout& layout = {}, bool stereoInput = true);
    ~Convolver();
    Convolver(const Convolver&) = delete;
    Convolver& operator=(const Convolver&) = delete;

    // The Web Audio normalisation: 1 / RMS over all channels and frames (the
    // RMS held at least 0.000125), times 10^(-58/20), times 44100 / sampleRate,
    // halved for a 4-channel impulse.
    static float normalizationScale(const float* const* channels, int channelCount, size_t frames,
                                    float sampleRate);

    // Control thread: the second lane's storage for a convolver whose stages
    // have these shapes.
    struct SecondLane {
        std::vector<ConvolverStage::Lane> stages;
    };
    static std::unique_ptr<SecondLane> makeSecondLane(const std::vector<ConvolverStage::Shape>& shapes);

    // ---- render thread ----

    // Takes the storage (pointer swaps only); what it held before is left in
    // `lane`, to be freed by the caller's thread.
    void adoptSecondLane(SecondLane& lane);
    bool takesStereoInput() const { return secondLane_; }

    // One block of kBlockFrames: input[0..inputChannels) (1 or 2; further
    // channels are ignored), output[0] and output[1] overwritten (they must
    // not alias the input). A switch from mono to stereo input copies the
    // first lane's state once (~0.1 ms for a 2 s impulse).
    void process(const float* const* input, int inputChannels, float* const* output);
    // Back to silence, as if just built. Touches all state: not cheap.
    void reset();

    // Frames the output keeps ringing after the input stops.
    size_t tailFrames() const { return impulseFrames_; }
    int impulseChannels() const { return impulseChannels_; }
    float scale() const { return scale_; }
    const std::vector<ConvolverStage::Shape>& stages() const { return shapes_; }

private:
    void switchToTwoLanes();

    int impulseChannels_;
    size_t impulseFrames_;
    float scale_;
    std::vector<ConvolverStage::Shape> shapes_;
    std::vector<std::unique_ptr<ConvolverStage>> stages_;
    // After this many silent input frames every stage holds only zeros, so
    // blocks can be skipped (output zeros) until the input returns. A new or
    // reset convolver counts as having been silent that long.
    uint64_t memoryFrames_ = 0;
    uint64_t silentFrames_ = 0;
    // A mono input needs one input lane. After a stereo input the second lane
    // runs on (fed the mono input) until it has forgotten the stereo part;
    // then it equals the first and is dropped.
    bool twoLanes_ = false;
    uint64_t monoFramesOnTwoLanes_ = 0;
    bool secondLane_ = false;  // every stage has its second lane's storage
};

}  // namespace wa
