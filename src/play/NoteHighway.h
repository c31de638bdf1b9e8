#pragma once

#include <QString>

#include "play/SongPlayer.h"

class QImage;

namespace lido::play {

// The computer key shown on a note: the on-screen keys' labels at octave
// shift 0, "?" for a note without one.
QString keyHint(const std::string& note);

// Draws one frame of the note highway on the image: the count-in, the lanes,
// the falling notes with their key hints, the hit line, the lid lane, score,
// combo and accuracy, the grade flash and the results screen. The image is
// cleared first; in the `Idle` state nothing else is drawn. Colours and the
// font come from the theme variables at each call.
void drawHighway(SongPlayer& player, QImage& image, const ThemeVariables& theme);

}  // namespace lido::play
