#pragma once

#include <string>

namespace lido {

// Where a note Lidophone plays came from.
enum class NoteOrigin { ComputerKeys, OnScreenKeys, MidiIn, Looper, Song };

// Where the notes Lidophone plays go besides its own instruments (MIDI and
// OSC out), and whether those instruments sound at all.
class NoteOutlet {
public:
    virtual ~NoteOutlet() = default;
    virtual void noteOn(NoteOrigin origin, const std::string& note, double velocity) = 0;
    // Ends the note wherever it went out, whichever source it came from.
    virtual void noteOff(const std::string& note) = 0;
    // LOCAL SOUND: false makes Lidophone a controller only.
    virtual bool localSound() const = 0;
};

}  // namespace lido
