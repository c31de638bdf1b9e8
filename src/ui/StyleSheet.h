#pragma once

#include "ui/Breakpoint.h"
#include "ui/StyleVariables.h"

#include <QString>

namespace lido::ui {

// The whole screen's style sheet, written from the style variables; the
// breakpoint selects the type sizes and borders of the narrower layouts, and
// in full screen the `app` column loses its border. Sizes given in rem use
// 16 px.
QString buildStyleSheet(const StyleVariables& vars, Breakpoint breakpoint, bool fullScreen = false);

// A rem length in whole pixels.
int remPx(double rem);

}  // namespace lido::ui
