/*
 * Applies theme and font choices to the main window's style variables and stores each choice
 * through StoredSettings. A theme replaces the colours but keeps the window's current font, and a
 * font changes only the font field. When there is no window, or the window has been destroyed
 * (QPointer then reads null), choices are still stored. restore replays the stored values at
 * start-up, and bindSelectors hooks up the two selectors.
 */
#include "app/ThemeSettings.h"

#include "app/StoredSettings.h"
#include "ui/MainWindow.h"
#include "ui/ThemeTable.h"

namespace lido {

ThemeSettings::ThemeSettings(ui::MainWindow* window, StoredSettings& stored)
    : m_window(window), m_stored(stored)
{
}

bool ThemeSettings::applyTheme(const QString& id)
{
    const ui::Theme* theme = ui::findTheme(id.toStdString());
    if (!theme)
        return false;
    // The current font is carried over, so a theme change never resets it.
    if (m_window)
        m_window->setStyleVariables(ui::StyleVariables::fromTheme(*theme, m_window->styleVariables().font));
    m_stored.setTheme(id);
    return true;
}

void ThemeSettings::applyFont(const QString& fontList)
{
    if (m_window) {
        ui::StyleVariables vars = m_window->styleVariables();
        vars.font = fontList;
        m_window->setStyleVariables(vars);
    }
    m_stored.setFont(fontList);
}

void ThemeSettings::restore()
{
    const ui::Document document = m_window ? m_window->document() : ui::Document();
    const QString theme = m_stored.theme();
    if (!theme.isEmpty()) {
        // applyTheme writes the same id back to the store.
        applyTheme(theme);
        document.byId(QStringLiteral("theme-select")).setValue(theme);
    }
    const QString font = m_stored.font();
    if (!font.isEmpty()) {
        applyFont(font);
        document.byId(QStringLiteral("font-select")).setValue(font);
    }
}

// An unknown or empty theme id leaves the default colours; a stored font overrides the default
// font either way.
ui::StyleVariables ThemeSettings::storedStyle(const StoredSettings& stored)
{
    ui::StyleVariables vars = ui::StyleVariables::defaults();
    if (const ui::Theme* theme = ui::findTheme(stored.theme().toStdString()))
        vars = ui::StyleVariables::fromTheme(*theme, vars.font);
    const QString font = stored.font();
    if (!font.isEmpty())
        vars.font = font;
    return vars;
}

void ThemeSettings::bindSelectors()
{
    if (!m_window)
        return;
    const ui::Document document = m_window->document();
    ui::Element themeSelect = document.byId(QStringLiteral("theme-select"));
    // The handler captures the element and reads its value at the moment of the change.
    themeSelect.onChange([this, themeSelect] { applyTheme(themeSelect.value()); });
    ui::Element fontSelect = document.byId(QStringLiteral("font-select"));
    fontSelect.onChange([this, fontSelect] { applyFont(fontSelect.value()); });
}

}  // namespace lido
