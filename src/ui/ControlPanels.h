#pragma once

#include "ui/ControlTables.h"

class QScrollArea;
class QWidget;

namespace lido::ui {

// One selector or range in its `control-group` block (label above, with the
// range's "-val" value label and the help tip), or a section heading.
QWidget* buildControl(const ControlSpec& item, QWidget* parent);

// The side panels, each a vertically scrolling column: `controls` and
// `right-panel`.
QScrollArea* buildLeftPanel(QWidget* parent);
QScrollArea* buildRightPanel(QWidget* parent);

// The column inside a side panel (for its padding).
QWidget* panelContent(QScrollArea* panel);

}  // namespace lido::ui
