#pragma once

#include <string>

class QKeyEvent;

namespace lido {

// The character a key event types, in lower case and UTF-8 ("z" for Shift+Z,
// "@" for Shift+2 on a US layout); empty for keys that type nothing (arrows,
// modifiers). With Ctrl held, where the event carries a control character,
// the key's own character stands in for it.
std::string lowerCaseKeyValue(const QKeyEvent& event);

}  // namespace lido
