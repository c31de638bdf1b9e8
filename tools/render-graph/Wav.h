#pragma once

#include <string>
#include <vector>

namespace lido {

// Planar 32-bit float audio as stored in a WAV file.
struct WavData {
    int sampleRate = 48000;
    std::vector<std::vector<float>> channels;
    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// IEEE-float WAV (format 3). Returns false with a reason on failure.
bool writeWav(const std::string& path, const WavData& wav, std::string* error);
// Reads 32-bit float or 16-bit PCM WAV files.
bool readWav(const std::string& path, WavData& wav, std::string* error);

}  // namespace lido
