#include "host/ApplicationContext.h"

#include "ui/Fonts.h"

namespace lido {

ContextResult buildContext() {
    ContextResult result;
    // The bundled fonts; a font that fails to load is skipped with a
    // warning and the generic monospace family stands in. The screen builds
    // its own style sheet from the theme variables, so none is set here.
    result.context.fontFamilies = ui::registerBundledFonts();
    return result;
}

}  // namespace lido
