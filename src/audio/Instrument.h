#pragma once

#include <string_view>

namespace lido {

// What every instrument offers the controller, the song player and the
// looper. Notes are note names ("C4", "F#3"); velocity is in [0, 1].
class Instrument {
public:
    static constexpr double kDefaultVelocity = 0.8;

    virtual ~Instrument() = default;

    // The instrument id: "harmonium", "guitar", "piano", "sitar", "drums".
    virtual std::string_view name() const = 0;
    virtual void noteOn(std::string_view note, double velocity = kDefaultVelocity) = 0;
    // Ignored for a note that is not sounding.
    virtual void noteOff(std::string_view note) = 0;
    // Once per display frame: applies the engine's expression to what sounds.
    virtual void update() = 0;
    // Releases every sounding voice.
    virtual void dispose() = 0;
};

}  // namespace lido
