#pragma once

class QWidget;

namespace lido::ui {

// MIDI and OSC out in the left panel: the port (`midi-out`), the channel
// (`midi-out-channel`) and what the expression is sent as
// (`midi-out-control`), the switches `midi-out-14bit` and `local-sound`, the
// button `panic-btn`, a switch for each source of notes, and OSC out
// (`osc-out`) with its host (`osc-host`) and port (`osc-port`). The switches
// are checkable buttons that carry `active` while on.
QWidget* buildOutputControls(QWidget* parent);

}  // namespace lido::ui
