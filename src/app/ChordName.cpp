#include "app/ChordName.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace lido {
namespace {

struct PitchClass {
    std::string_view name;
    int number;
};

constexpr std::array<PitchClass, 12> kPitchClassIndex{{
    {"C", 0}, {"C#", 1}, {"D", 2}, {"D#", 3}, {"E", 4}, {"F", 5},
    {"F#", 6}, {"G", 7}, {"G#", 8}, {"A", 9}, {"A#", 10}, {"B", 11},
}};

struct ChordType {
    std::vector<int> intervals;  // ascending
    std::string_view suffix;
};

// In order of trial: the first pattern that fits names the chord.
const std::array<ChordType, 12> kChordTypes{{
    {{0, 4, 7}, ""},
    {{0, 3, 7}, "m"},
    {{0, 3, 6}, "dim"},
    {{0, 4, 8}, "aug"},
    {{0, 2, 7}, "sus2"},
    {{0, 5, 7}, "sus4"},
    {{0, 4, 7, 10}, "7"},
    {{0, 4, 7, 11}, "maj7"},
    {{0, 3, 7, 10}, "m7"},
    {{0, 3, 6, 9}, "dim7"},
    {{0, 2, 4, 7}, "add9"},
    // Never reached: two pitches are named with a hyphen before the table
    // is consulted.
    {{0, 7}, "5"},
}};

std::optional<int> pitchNumber(std::string_view pitch) {
    for (const PitchClass& p : kPitchClassIndex)
        if (p.name == pitch) return p.number;
    return std::nullopt;
}

// "C#4" → "C#"; "C-1" → "C-" (only the digits go).
std::string pitchOf(const std::string& note) {
    const size_t end = note.find_last_not_of("0123456789");
    return end == std::string::npos ? std::string() : note.substr(0, end + 1);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) text += separator;
        text += parts[i];
    }
    return text;
}

// The intervals of every pitch above the root, each once, ascending.
std::vector<int> intervalsAbove(int root, const std::vector<int>& numbers) {
    std::vector<int> intervals;
    for (int n : numbers) intervals.push_back((n - root + 12) % 12);
    std::sort(intervals.begin(), intervals.end());
    intervals.erase(std::unique(intervals.begin(), intervals.end()), intervals.end());
    return intervals;
}

}  // namespace

std::string chordName(const std::vector<std::string>& notes) {
    if (notes.empty()) return "---";

    std::vector<std::string> pitches;
    for (const std::string& note : notes) {
        std::string pitch = pitchOf(note);
        if (std::find(pitches.begin(), pitches.end(), pitch) == pitches.end()) pitches.push_back(std::move(pitch));
    }
    if (pitches.size() == 1) return pitches.front();
    if (pitches.size() == 2) return pitches[0] + "-" + pitches[1];

    std::vector<int> numbers;
    for (const std::string& pitch : pitches) {
        const std::optional<int> number = pitchNumber(pitch);
        if (!number) return joined(pitches, " ");  // a pitch without a number is never part of a chord
        numbers.push_back(*number);
    }
    for (const ChordType& type : kChordTypes) {
        if (type.intervals.size() != pitches.size()) continue;
        for (size_t root = 0; root < pitches.size(); ++root)
            if (intervalsAbove(numbers[root], numbers) == type.intervals) return pitches[root] + std::string(type.suffix);
    }
    return joined(pitches, " ");
}

}  // namespace lido
