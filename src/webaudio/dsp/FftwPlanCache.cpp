#include "webaudio/dsp/FftwPlanCache.h"

#include "webaudio/dsp/AlignedFloats.h"

#include <fftw3.h>

#include <map>
#include <stdexcept>
#include <tuple>

namespace wa {

namespace {

using PlanShape = std::tuple<int, int, int, int, int>;

std::map<PlanShape, fftwf_plan>& planTable()
{
    static std::map<PlanShape, fftwf_plan> table;
    return table;
}

}  // namespace

std::mutex& fftwPlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

fftwf_plan complexFftPlan(int size, int count, int stride, int distance, int sign)
{
    std::lock_guard lock(fftwPlannerMutex());
    PlanShape shape{size, count, stride, distance, sign};
    auto found = planTable().find(shape);
    if (found != planTable().end())
        return found->second;

    // FFTW_ESTIMATE leaves the planning array untouched and picks the same
    // plan on every run, so renders are bit-reproducible; measured plans were
    // at most ~15% faster on these shapes and took seconds to make.
    size_t extent = static_cast<size_t>(size - 1) * stride + static_cast<size_t>(count - 1) * distance + 1;
    AlignedFloats scratch(2 * extent);
    auto* data = reinterpret_cast<fftwf_complex*>(scratch.data());
    int n[1] = {size};
    fftwf_plan plan = fftwf_plan_many_dft(1, n, count, data, nullptr, stride, distance, data, nullptr, stride,
                                          distance, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
    if (!plan)
        throw std::runtime_error("FFTW could not plan a transform");
    planTable().emplace(shape, plan);
    return plan;
}

}  // namespace wa
