#pragma once

#include <QString>

class QFrame;
class QPushButton;

namespace lido::ui {

// One looper track as the track list shows it: a block of class
// `track-chip` (plus `recording` and `muted` as the track is) holding
// "<number>: <kind>", "<note count>n", the mute button ("M", "UN" while
// muted) and the delete button ("X"), and its index in `data-track`.
struct TrackChipSpec {
    int index = 0;
    QString kind;  // "HARM", "GUIT", ...
    int noteOns = 0;
    bool recording = false;
    bool muted = false;
};

struct TrackChip {
    QFrame* chip = nullptr;
    QPushButton* mute = nullptr;
    QPushButton* remove = nullptr;
};

TrackChip makeTrackChip(const TrackChipSpec& track);

// Keeps the track list's row as tall as a chip makes it, with or without
// chips, so the transport buttons above it and everything else stay where
// they are when the first chip comes or the last one goes. The height
// follows the style sheet (theme and font).
void reserveTrackChipRow(QFrame* trackList);

}  // namespace lido::ui
