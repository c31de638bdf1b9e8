/*
 * Builds a partitioned convolution from a 1-, 2- or 4-channel impulse and runs it one block at a
 * time. The constructor checks the impulse, optionally scales it, asks the layout for stage shapes
 * and builds one ConvolverStage per shape, all with the same routing. process() clears both
 * outputs and runs every stage over them. Counters of silent and of mono-only input frames,
 * compared with the longest stage memory, let whole blocks be skipped and let the second input
 * lane run only while stereo input can still be heard.
 */
#include "webaudio/dsp/Convolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace wa {

namespace {

constexpr double kMinPower = 0.000125;
constexpr double kGainCalibrationDb = -58;
constexpr double kGainCalibrationSampleRate = 44100;

ConvolverStage::Routing routingFor(int impulseChannels)
{
    using Term = ConvolverStage::Term;
    switch (impulseChannels) {
    case 1:
        // Each Term pairs an input lane with an impulse channel; for 4 channels output 0 gets lane
        // 0 with h0 plus lane 1 with h2, matching the table in the header.
        return {std::vector<Term>{{0, 0}}, std::vector<Term>{{1, 0}}};
    case 2:
        return {std::vector<Term>{{0, 0}}, std::vector<Term>{{1, 1}}};
    default:
        return {std::vector<Term>{{0, 0}, {1, 2}}, std::vector<Term>{{0, 1}, {1, 3}}};
    }
}

// Reads exactly kBlockFrames samples; -0.0f compares equal to zero, so it counts as silent.
bool isSilent(const float* samples)
{
    for (int i = 0; i < Convolver::kBlockFrames; ++i) {
        if (samples[i] != 0.0f)
            return false;
    }
    return true;
}

}  // namespace

float Convolver::normalizationScale(const float* const* channels, int channelCount, size_t frames, float sampleRate)
{
    double sum = 0;
    for (int c = 0; c < channelCount; ++c) {
        for (size_t i = 0; i < frames; ++i)
            sum += static_cast<double>(channels[c][i]) * channels[c][i];
    }
    // Example: one channel of 4 frames all 0.5 gives power 0.5, so at 48000 Hz scale = 2 ×
    // 10^(-2.9) × 44100/48000 ≈ 0.0023.
    double power = std::sqrt(sum / (static_cast<double>(channelCount) * static_cast<double>(frames)));
    // An all-zero impulse or a non-finite sum falls back to the floor, keeping the scale finite.
    if (!std::isfinite(power) || power < kMinPower)
        power = kMinPower;
    double scale = 1.0 / power;
    scale *= std::pow(10.0, kGainCalibrationDb / 20.0);
    scale *= kGainCalibrationSampleRate / sampleRate;
    if (channelCount == 4)
        scale *= 0.5;
    return static_cast<float>(scale);
}

Convolver::Convolver(const float* const* channels, int channelCount, size_t frames, float sampleRate, bool normalize,
                     const ConvolverLayout& layout, bool stereoInput)
    : impulseChannels_(channelCount)
    , impulseFrames_(frames)
{
    if (channelCount != 1 && channelCount != 2 && channelCount != 4)
        throw std::invalid_argument("Convolver: the impulse must have 1, 2 or 4 channels");
    if (frames == 0)
        throw std::invalid_argument("Convolver: the impulse is empty");
    scale_ = normalize ? normalizationScale(channels, channelCount, frames, sampleRate) : 1.0f;

    std::vector<const float*> impulse(channels, channels + channelCount);
    ConvolverStage::Routing routing = routingFor(channelCount);
    shapes_ = layout.stagesFor(frames, channelCount == 4 ? 2 : 1);
    for (const ConvolverStage::Shape& shape : shapes_) {
        stages_.push_back(
            std::make_unique<ConvolverStage>(shape, impulse, frames, scale_, routing, stereoInput ? 2 : 1));
        // The longest stage memory bounds how long silence must last before every stage holds only
        // zeros.
        memoryFrames_ = std::max<uint64_t>(memoryFrames_, stages_.back()->memoryFrames());
    }
    // Counting one past the memory lets the very first silent block be skipped.
    silentFrames_ = memoryFrames_ + 1;  // the state starts out all zero
    secondLane_ = stereoInput;
}

Convolver::~Convolver() = default;

std::unique_ptr<Convolver::SecondLane> Convolver::makeSecondLane(const std::vector<ConvolverStage::Shape>& shapes)
{
    auto lane = std::make_unique<SecondLane>();
    lane->stages.reserve(shapes.size());
    for (const ConvolverStage::Shape& shape : shapes)
        lane->stages.push_back(ConvolverStage::laneFor(shape));
    return lane;
}

void Convolver::adoptSecondLane(SecondLane& lane)
{
    // A convolver that already has its second lane, or storage for a different stage count, leaves
    // `lane` untouched.
    if (secondLane_ || lane.stages.size() != stages_.size())
        return;
    for (size_t i = 0; i < stages_.size(); ++i)
        stages_[i]->adoptSecondLane(lane.stages[i]);
    secondLane_ = true;
    // Ends true only if every stage reports that it took the storage.
    for (const auto& stage : stages_)
        secondLane_ = secondLane_ && stage->hasSecondLane();
}

void Convolver::reset()
{
    for (auto& stage : stages_)
        stage->reset();
    silentFrames_ = memoryFrames_ + 1;
    twoLanes_ = false;
    monoFramesOnTwoLanes_ = 0;
}

void Convolver::switchToTwoLanes()
{
    // Until now the second lane (and with a mono impulse the second output)
    // was the first one; make that true of the state, then run both.
    for (auto& stage : stages_) {
        stage->cloneLane(0, 1);
        if (impulseChannels_ == 1)
            stage->cloneOutput(0, 1);
    }
    twoLanes_ = true;
}

void Convolver::process(const float* const* input, int inputChannels, float* const* output)
{
    // Without second-lane storage, lanes[1] points at input[0], so a stereo block is heard as its
    // first channel.
    const bool stereoInput = inputChannels >= 2 && secondLane_;
    const float* lanes[2] = {input[0], stereoInput ? input[1] : input[0]};

    bool silent = isSilent(lanes[0]) && (!stereoInput || isSilent(lanes[1]));
    // Any non-silent block restarts the count from zero.
    silentFrames_ = silent ? silentFrames_ + kBlockFrames : 0;
    if (silentFrames_ > memoryFrames_) {
        // Every stage holds exact zeros; skipping leaves them so. Stages
        // resume at whatever point of their period they stopped, which is
        // as good as any other when all they hold is zero. Both lanes being
        // zero, one stands for both.
        twoLanes_ = false;
        // With both lanes all zero, the next stereo block clones lane 0 again.
        std::memset(output[0], 0, kBlockFrames * sizeof(float));
        std::memset(output[1], 0, kBlockFrames * sizeof(float));
        return;
    }

    if (stereoInput && !twoLanes_)
        switchToTwoLanes();
    if (twoLanes_) {
        monoFramesOnTwoLanes_ = stereoInput ? 0 : monoFramesOnTwoLanes_ + kBlockFrames;
        // Mono input longer than the memory leaves the second lane equal to the first, so it stops
        // running.
        if (monoFramesOnTwoLanes_ > memoryFrames_)
            twoLanes_ = false;
    }
    const int laneCount = twoLanes_ ? 2 : 1;
    // A mono impulse on one lane gives equal outputs, so only output 0 is computed and then
    // copied.
    const int outputCount = impulseChannels_ == 1 && laneCount == 1 ? 1 : 2;

    std::memset(output[0], 0, kBlockFrames * sizeof(float));
    std::memset(output[1], 0, kBlockFrames * sizeof(float));
    for (auto& stage : stages_)
        stage->process(lanes, laneCount, output, outputCount);
    if (outputCount == 1)
        std::memcpy(output[1], output[0], kBlockFrames * sizeof(float));
}

}  // namespace wa
