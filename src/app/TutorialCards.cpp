/*
 * Defines the six cards of the tutorial, each a UTF-8 title and body, in the order they are shown.
 * The count is fixed by the array's type both here and in the header's extern declaration, so
 * adding or removing a card means changing both.
 */
#include "app/TutorialCards.h"

namespace lido {

// The doubled braces are the outer std::array and its inner built-in array. If fewer than six
// cards were listed, the rest would be value-initialized, leaving null title and body pointers.
const std::array<TutorialCard, 6> tutorialSteps = {{
    {"Welcome to LIDOPHONE",
     "A browser-based instrument suite that turns your MacBook lid into an expression controller. "
     "Tilt the lid while you play to shape your sound in real-time."},
    {"Choose Your Instrument",
     "Select from HARMONIUM, GUITAR, PIANO, SITAR, or DRUMS in the header bar. "
     "Each has its own character and responds differently to expression."},
    {"Play Notes",
     "Keys Z through M play the lower octave. Keys Q through I play the upper octave. "
     "Sharps/flats are on the row above (S, D, G, H, J / 2, 3, 5, 6, 7). "
     "Arrow keys shift the octave range up or down."},
    {"Lid Expression",
     "The LID CONTROLS selector (left panel) picks what the lid angle modulates: "
     "Volume, Pitch, Filter, Harmonics, Vibrato, or Chaos. "
     "Mouse Y-axis works as a fallback when no lid sensor is connected."},
    {"Visualizer",
     "The center panel shows Chladni cymatics patterns \u2014 particles settle on vibration nodal lines as you play. "
     "Switch between Cymatics, Waveform, and Spectrum modes."},
    {"Play Along",
     "Guitar Hero mode: pick a song from the right panel, hit START, and match the notes scrolling down the highway. "
     "Choose Keyboard, Lid Tilt, or Autoplay input mode."},
}};

}  // namespace lido
