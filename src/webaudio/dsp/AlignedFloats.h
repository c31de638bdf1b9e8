#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace wa {

// A zero-filled float array aligned to 64 bytes, for FFT work areas: FFTW
// reuses a plan on another array only when that array has the alignment the
// plan was made with, and 64-byte alignment satisfies every SIMD width.
class AlignedFloats {
public:
    static constexpr size_t kAlignment = 64;

    AlignedFloats() = default;
    explicit AlignedFloats(size_t count)
        : size_(count)
    {
        if (count == 0)
            return;
        size_t bytes = (count * sizeof(float) + kAlignment - 1) / kAlignment * kAlignment;
        data_ = static_cast<float*>(std::aligned_alloc(kAlignment, bytes));
        if (!data_)
            throw std::bad_alloc();
        std::memset(data_, 0, bytes);
    }
    ~AlignedFloats() { std::free(data_); }

    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;
    AlignedFloats(AlignedFloats&& other) noexcept
        : data_(std::exchange(other.data_, nullptr))
        , size_(std::exchange(other.size_, 0))
    {
    }
    AlignedFloats& operator=(AlignedFloats&& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }

    float* data() { return data_; }
    const float* data() const { return data_; }
    size_t size() const { return size_; }
    float& operator[](size_t i) { return data_[i]; }
    float operator[](size_t i) const { return data_[i]; }
    void zero()
    {
        if (data_)
            std::memset(data_, 0, size_ * sizeof(float));
    }
    void copyFrom(const AlignedFloats& other) { std::memcpy(data_, other.data_, size_ * sizeof(float)); }

private:
    float* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace wa
