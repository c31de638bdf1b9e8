#pragma once

#include <QColor>
#include <QString>

namespace lido::ui {

// The SVG source of the selectors' arrow: a 10 x 6 down-pointing triangle
// filled with the given colour.
QByteArray selectorArrowSvg(const QColor& colour);

// A file holding that image, for the style sheet's url(); written once per
// colour into a folder that lives as long as the process. Empty if the file
// cannot be written (the selectors then show no arrow).
QString selectorArrowFile(const QColor& colour);

}  // namespace lido::ui
