#pragma once

#include <string>

namespace lido {

// The General MIDI SoundFont the system's packages install: FluidR3_GM from
// fluid-soundfont-gm, or the distribution's default-GM link, looked up in
// every data folder of XDG_DATA_DIRS (/usr/local/share and /usr/share when
// unset). When none is installed, the path where Debian's package puts it.
std::string defaultSoundFontPath();

}  // namespace lido
