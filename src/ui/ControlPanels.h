#pragma once

#include "ui/ControlTables.h"
#include "ui/DeferredPanels.h"

#include <QStringList>

class QScrollArea;
class QWidget;

namespace lido::ui {

// One selector or range in its `control-group` block (label above, with the
// range's "-val" value label and the help tip), or a section heading.
QWidget* buildControl(const ControlSpec& item, QWidget* parent);

// The side panels, each a vertically scrolling column: `controls` and
// `right-panel`.
QScrollArea* buildLeftPanel(QWidget* parent);
// The right panel keeps the places of the parts it shows only later (the
// guitar's controls, the song's), built when first asked for.
struct RightPanelPlaces {
    DeferredPlace guitarControls;
    DeferredPlace songControls;
};
QScrollArea* buildRightPanel(QWidget* parent, RightPanelPlaces* places);

// `guitar-controls`, shown while the guitar plays, and every id it holds.
QWidget* buildGuitarControls(QWidget* parent);
QStringList guitarControlIds();
// `song-controls`, hidden until a song is chosen, and every id it holds.
QWidget* buildSongControls(QWidget* parent);
QStringList songControlIds();

// The column inside a side panel (for its padding).
QWidget* panelContent(QScrollArea* panel);

}  // namespace lido::ui
