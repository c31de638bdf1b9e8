/*
 * Splits a byte spectrum at a tenth and at a half of its length, and returns each part's mean byte
 * value divided by 255.
 */
#include "audio/FrequencyBands.h"

#include <cstddef>

namespace lido {

namespace {

double meanOf(const std::vector<uint8_t>& bins, size_t begin, size_t end) {
    if (end <= begin) return 0;
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += bins[i];
    return sum / (static_cast<double>(end - begin) * 255.0);
}

}  // namespace

FrequencyBands frequencyBands(const std::vector<uint8_t>& bins) {
    const size_t n = bins.size();
    // With 25 bins, a = 2 and b = 12. Under 10 bins a is 0, so bass is empty and returns 0.
    const size_t a = n / 10;  // floor(n × 0.1)
    const size_t b = n / 2;   // floor(n × 0.5)
    return {meanOf(bins, 0, a), meanOf(bins, a, b), meanOf(bins, b, n)};
}

}  // namespace lido
