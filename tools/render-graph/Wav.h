#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lido {

// Planar 32-bit float audio as stored in a WAV file.
struct WavData {
    int sampleRate = 48000;
    std::vector<std::vector<float>> channels;
    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// IEEE-float WAV (format 3). Returns false with a reason on failure, also
// when the audio would pass the 4 GiB a WAV file's sizes can count.
bool writeWav(const std::string& path, const WavData& wav, std::string* error);
// The same from planar channels held elsewhere, written in pieces without a
// copy of the whole.
bool writeWav(const std::string& path, int sampleRate, const std::vector<const float*>& channels, size_t frames,
              std::string* error);
// Reads 32-bit float or 16-bit PCM WAV files.
bool readWav(const std::string& path, WavData& wav, std::string* error);

}  // namespace lido
