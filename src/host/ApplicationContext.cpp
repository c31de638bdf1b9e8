#include "host/ApplicationContext.h"

#include "ui/FontTable.h"
#include "ui/Fonts.h"

namespace lido {

ContextResult buildContext() {
    ContextResult result;
    // The bundled family the screen starts in; a font that fails to load is
    // skipped with a warning and the generic monospace family stands in. The
    // others are read when the font selector or the stored settings first
    // ask for them. The screen builds its own style sheet from the theme
    // variables, so none is set here.
    ui::registerBundledFamilies(ui::defaultFontList());
    return result;
}

}  // namespace lido
