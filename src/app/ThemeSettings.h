#pragma once

#include "ui/StyleVariables.h"

#include <QPointer>
#include <QString>

namespace lido {

namespace ui {
class MainWindow;
}
class StoredSettings;

// The theme and font of the screen: applying a choice restyles the whole
// window and stores it; the stored choices are restored at start-up.
class ThemeSettings {
public:
    ThemeSettings(ui::MainWindow* window, StoredSettings& stored);

    // Applies the theme's thirteen colours (the selector arrows follow the
    // accent) and stores the id. An unknown id changes and stores nothing;
    // returns whether the id was known.
    bool applyTheme(const QString& id);
    // Applies the font-family list as given, unchecked, and stores it.
    void applyFont(const QString& fontList);

    // Start-up: applies the stored theme and font, if any, and sets
    // `theme-select` and `font-select` to them. A stored value that matches
    // no option leaves its selector showing no choice.
    void restore();
    // The style the stored theme and font give: a window built with it
    // restores them without styling itself a second time.
    static ui::StyleVariables storedStyle(const StoredSettings& stored);

    // `theme-select` and `font-select` apply what the user picks.
    void bindSelectors();

private:
    QPointer<ui::MainWindow> m_window;
    StoredSettings& m_stored;
};

}  // namespace lido
