#include "webaudio/dsp/FftwPlanCache.h"

#include "webaudio/dsp/AlignedFloats.h"

#include <fftw3.h>

#include <map>
#include <stdexcept>
#include <tuple>

namespace wa {

namespace {

using PlanShape = std::tuple<int, int, int, int, int>;

// Plans live until the process exits, then go with the static objects.
struct PlanTable {
    std::map<PlanShape, fftwf_plan> plans;
    ~PlanTable()
    {
        for (auto& [shape, plan] : plans)
            fftwf_destroy_plan(plan);
    }
};

std::map<PlanShape, fftwf_plan>& planTable()
{
    static PlanTable table;
    return table.plans;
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

    // FFTW_ESTIMATE picks the same plan on every run, so renders are
    // bit-reproducible. Measured plans ran the convolver 5-10% faster but
    // took over half a second to make for a 2 s impulse.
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
