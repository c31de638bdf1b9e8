#pragma once

class QWidget;

namespace lido::ui {

// Letter-spacing and capitals, which the style sheet cannot set: given to
// the widgets of a subtree through their fonts (children inherit them, as
// CSS letter-spacing inherits). Run on a subtree when it is built, before the
// style sheet sets its sizes: the spacing is a share of the character width,
// so it keeps its proportion at every size.
void applyTextStyle(QWidget* root);

}  // namespace lido::ui
