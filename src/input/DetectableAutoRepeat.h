#pragma once

namespace lido {

// Asks an X11 server to send a held key's auto-repeat as presses only, with
// no release before each (XKB's detectable auto-repeat, which browsers and
// GTK ask for too). True when the server grants it; false on other window
// systems and on servers without it.
bool requestDetectableAutoRepeat();

}  // namespace lido
