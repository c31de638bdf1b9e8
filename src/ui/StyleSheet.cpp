/*
 * Builds the application's single Qt style sheet from the theme variables, the breakpoint and
 * whether the window is full screen. buildStyleSheet runs five rule groups in a fixed order. Each
 * group appends "selector { body }" lines to one list, which is then joined with newlines. Among
 * rules of equal weight a later rule wins, so that order is part of the cascade. Sizes are written
 * in rem and turned into whole pixels at 16 px per rem. Colours come from the variables through
 * Colours, and the selectors' arrow is a file written once per accent colour.
 */
#include "ui/StyleSheet.h"

#include "ui/FontTable.h"
#include "ui/SelectorArrow.h"

#include <QStringList>

#include <cmath>

namespace lido::ui {

int remPx(double rem)
{
    // Rounds half away from zero: 0.55 rem is 8.8, giving 9 px; 0.15 rem is 2.4, giving 2 px; 2.4
    // rem is 38.4, giving 38 px.
    return int(std::lround(rem * 16.0));
}

namespace {

QString px(double rem)
{
    return QString::number(remPx(rem)) + QLatin1String("px");
}

QString cls(const char* name)
{
    // `~=` matches when the class property's string list holds the name, so a widget with classes
    // inst-btn and active matches both [class~="inst-btn"] and [class~="active"].
    return QStringLiteral("[class~=\"%1\"]").arg(QLatin1String(name));
}

// A class on the kind of widget that carries it (each of the screen's
// classes is on one kind). Qt tries a rule on a class alone against every
// widget at every restyle, and one naming a kind only against that kind.
// Naming the kind adds one element to every class rule's weight alike; no
// rule that had an equal weight before sets the same property on the same
// widgets, so the cascade is unchanged.
QString label(const char* name)
{
    return QLatin1String("QLabel") + cls(name);
}

QString button(const char* name)
{
    return QLatin1String("QPushButton") + cls(name);
}

QString frame(const char* name)
{
    return QLatin1String("QFrame") + cls(name);
}

QString widget(const char* name)
{
    return QLatin1String("QWidget") + cls(name);
}

// The theme colours as style-sheet values.
struct Colours {
    // Holds a reference to the variables, so it must not outlive them; buildStyleSheet uses it
    // only during its own call.
    explicit Colours(const StyleVariables& vars) : m_vars(vars) {}
    // name() writes #rrggbb, dropping any alpha of the theme colour.
    QString operator()(const char* name) const { return m_vars.colour(QLatin1String(name)).name(); }
    QString alpha(const char* name, double opacity) const
    {
        const QColor c = m_vars.colour(QLatin1String(name));
        // The given opacity replaces the colour's own alpha: alpha("--text-dim", 0.6) writes
        // rgba(r, g, b, 0.6) with that colour's three channels.
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(opacity);
    }

private:
    const StyleVariables& m_vars;
};

void rule(QStringList& sheet, const QString& selector, const QString& body)
{
    sheet.append(selector + QLatin1String(" { ") + body + QLatin1String(" }"));
}

void baseRules(QStringList& s, const Colours& c, const StyleVariables& vars, bool fullScreen)
{
    const QString family = styleSheetFontFamily(parseFontFamilyList(vars.font));
    // Zeroes every widget's margin and padding and sets one font family. Rules below that name an
    // id, class or kind outweigh this one and set their own padding.
    rule(s, "*", "font-family: " + family + "; margin: 0; padding: 0;");
    rule(s, widget("document-body"), "background: " + c("--bg") + "; color: " + c("--text") + ";");
    rule(s, "QLabel", "color: " + c("--text") + "; background: transparent; border: none;");
    // Full screen drops the 1 px frame around the app column.
    rule(s, "#app", "background: " + c("--bg") + "; border: "
        + (fullScreen ? QString("none") : "1px solid " + c("--border")) + ";");

    // Scroll bars: thin, on the dark background.
    rule(s, "QScrollBar:vertical", "width: 6px; background: " + c("--bg-dark") + "; border: none; margin: 0;");
    rule(s, "QScrollBar:horizontal", "height: 6px; background: " + c("--bg-dark") + "; border: none; margin: 0;");
    rule(s, "QScrollBar::handle", "background: " + c("--border") + "; border: none; min-height: 20px; min-width: 20px;");
    rule(s, "QScrollBar::handle:hover", "background: " + c("--accent") + ";");
    // Zero-sized line buttons leave the scroll bars with no arrows, only the track and the handle.
    rule(s, "QScrollBar::add-line, QScrollBar::sub-line", "width: 0; height: 0; border: none; background: none;");
    rule(s, "QScrollBar::add-page, QScrollBar::sub-page", "background: none;");
    rule(s, "QScrollArea", "background: " + c("--bg") + ";");
    // Transparent, so the scroll area's background shows through the panel content.
    rule(s, widget("panel-content"), "background: transparent;");
}

void headerRules(QStringList& s, const Colours& c, Breakpoint bp)
{
    // Each breakpoint picks a size. For Wide, Medium and Narrow, the title is 38, 29 or 22 px and
    // the instrument buttons are 13, 11 or 10 px. The presets are 10 px, or 9 px when Narrow.
    const double titleRem = bp == Breakpoint::Wide ? 2.4 : bp == Breakpoint::Medium ? 1.8 : 1.4;
    const double instRem = bp == Breakpoint::Wide ? 0.8 : bp == Breakpoint::Medium ? 0.7 : 0.6;
    const double presetRem = bp == Breakpoint::Narrow ? 0.55 : 0.65;

    rule(s, "#header", "background: " + c("--bg") + "; border: none; border-bottom: 1px solid " + c("--border")
        + "; padding: " + px(0.5) + " " + px(1) + ";");
    rule(s, label("app-title"), "font-size: " + px(titleRem) + "; font-weight: 800; color: " + c("--accent") + ";");
    rule(s, button("inst-btn"), "background: transparent; border: none; color: " + c("--text-dim") + "; font-size: "
        + px(instRem) + "; font-weight: 700; padding: " + px(0.3) + " 0;");
    // Hover and the `active` class share one colour. The active selector names two classes, so it
    // outweighs the plain inst-btn rule above.
    rule(s, button("inst-btn") + ":hover, " + button("inst-btn") + cls("active"), "color: " + c("--accent") + ";");
    rule(s, "#header-status", "font-size: " + px(0.7) + "; font-weight: 400; color: " + c("--text-dim") + ";");

    rule(s, "#presets", "background: " + c("--bg") + "; border: none; border-bottom: 1px solid " + c("--border")
        + "; padding: " + px(0.3) + " " + px(1) + ";");
    // The transparent bottom border reserves the 1 px that hover colours, so hovering does not
    // move the text.
    rule(s, button("preset-btn"), "background: transparent; border: none; border-bottom: 1px solid transparent; padding: 0; "
        "font-size: " + px(presetRem) + "; font-weight: 700; color: " + c("--text-dim") + ";");
    rule(s, button("preset-btn") + ":hover", "color: " + c("--accent") + "; border-bottom-color: " + c("--accent") + ";");
    rule(s, button("preset-btn") + cls("active"), "color: " + c("--accent") + ";");

    rule(s, "#expression-bar", "background: " + c("--bg-dark") + "; border: none; border-bottom: 1px solid "
        + c("--border") + ";");
    rule(s, "#expression-fill", "background: " + c("--accent") + "; border: none;");
    rule(s, "#expression-label", "font-size: " + px(0.6) + "; font-weight: 700; color: " + c("--accent") + ";");
    // Turns the label cream while the widget's fillOverHalf property is true. Qt applies a changed
    // property to such a selector only when the widget is polished again.
    rule(s, "#expression-label[fillOverHalf=\"true\"]", "color: " + c("--cream") + ";");
}

void panelRules(QStringList& s, const Colours& c, Breakpoint bp, const QString& arrow)
{
    // Below Wide the panels stack, so each panel's dividing line moves from its side to its top or
    // bottom edge.
    const bool stacked = bp != Breakpoint::Wide;
    const QString line = "1px solid " + c("--border");
    rule(s, "#controls", "background: " + c("--bg") + "; border: none; "
        + (stacked ? "border-bottom: " + line : "border-right: " + line) + ";");
    rule(s, "#right-panel", "background: " + c("--bg") + "; border: none; "
        + (stacked ? "border-top: " + line : "border-left: " + line) + ";");
    rule(s, "#visualizer-panel", "background: " + c("--bg") + "; border: none; padding: "
        + (stacked ? px(1) : px(0.75) + " " + px(1)) + ";");

    rule(s, label("control-label"), "font-size: " + px(0.6) + "; font-weight: 700; color: " + c("--text-dim") + ";");
    // Puts a divider above each section label: the top border line, with 4 px of margin above it
    // and 12 px of padding below it.
    rule(s, label("control-section-label"), "font-size: " + px(0.55) + "; font-weight: 700; color: "
        + c.alpha("--text-dim", 0.6) + "; border: none; border-top: " + line + "; margin-top: " + px(0.25)
        + "; padding-top: " + px(0.75) + ";");

    rule(s, label("help-tip"), "border: 1px solid " + c("--text-dim") + "; color: " + c("--text-dim")
        + "; font-size: " + px(0.5) + "; font-weight: 700;");
    rule(s, label("help-tip") + ":hover", "border-color: " + c("--accent") + "; color: " + c("--accent") + ";");
    rule(s, label("help-text"), "background: " + c("--bg-dark") + "; border: " + line + "; color: " + c("--text")
        + "; font-size: " + px(0.55) + "; font-weight: 400; padding: " + px(0.5) + " " + px(0.6) + ";");

    // The right padding of 1.5 rem (24 px) leaves room for the 10 px arrow, which the drop-down
    // rule below draws 8 px in from the right edge.
    rule(s, "QComboBox", "color: " + c("--accent") + "; background: " + c("--bg") + "; border: " + line
        + "; border-radius: 0; padding: " + px(0.35) + " " + px(1.5) + " " + px(0.35) + " " + px(0.5)
        + "; font-size: " + px(0.75) + "; font-weight: 700;");
    // Focus changes only the border colour; the width stays 1 px, so the selector does not shift.
    rule(s, "QComboBox:focus", "border-color: " + c("--accent") + ";");
    // The OSC host and port: typed, in the selectors' colours.
    rule(s, "QLineEdit", "color: " + c("--accent") + "; background: " + c("--bg") + "; border: " + line
        + "; border-radius: 0; padding: " + px(0.2) + " " + px(0.35) + "; font-size: " + px(0.65)
        + "; font-weight: 700; selection-background-color: " + c("--bg-dark") + "; selection-color: " + c("--accent")
        + ";");
    rule(s, "QLineEdit:focus", "border-color: " + c("--accent") + ";");
    rule(s, "QComboBox::drop-down", "subcontrol-origin: padding; subcontrol-position: center right; width: 10px; "
        "height: 6px; right: " + px(0.5) + "; border: none; background: transparent;");
    // The loop's bar numbers: a few digits in a narrow selector.
    rule(s, "#loop-from, #loop-to", "padding: " + px(0.35) + " " + px(0.2) + " " + px(0.35) + " " + px(0.3) + ";");
    // The loop selectors' arrow sits 5 px in from the right instead of 8 px. Their padding of 6,
    // 3, 6 and 5 px (top, right, bottom, left) leaves less room on the right than the 24 px of
    // other selectors.
    rule(s, "#loop-from::drop-down, #loop-to::drop-down", "right: " + px(0.3) + ";");
    // An empty path, from a failed write, gives image: none, so the selectors show no arrow.
    rule(s, "QComboBox::down-arrow", (arrow.isEmpty() ? QString("image: none;") : "image: url(\"" + arrow + "\");")
        + " width: 10px; height: 6px;");
    rule(s, "QComboBox QAbstractItemView", "background: " + c("--bg") + "; color: " + c("--accent") + "; border: "
        + line + "; outline: none; selection-background-color: " + c("--bg-dark") + "; selection-color: "
        + c("--accent") + ";");
    rule(s, "QComboBox QAbstractItemView::item", "padding: " + px(0.25) + " " + px(0.5) + ";");
    // Disabled entries of the drop-down list use the text-dim colour at 40 % opacity.
    rule(s, "QComboBox QAbstractItemView::item:disabled", "color: " + c.alpha("--text-dim", 0.4) + ";");

    rule(s, "QSlider", "background: transparent;");
    rule(s, "QSlider::groove:horizontal", "height: 3px; background: " + c("--border") + "; border: none; margin: 0;");
    rule(s, "QSlider::sub-page:horizontal, QSlider::add-page:horizontal", "background: " + c("--border") + ";");
    // Negative margins let the 12 px handle overhang the 3 px groove: 5 px above, plus 3, plus 4
    // below, makes 12.
    rule(s, "QSlider::handle:horizontal", "width: 12px; height: 12px; margin: -5px 0 -4px 0; background: "
        + c("--accent") + "; border: none;");
    // The mark of a control the keyboard reached with Tab.
    rule(s, "QSlider[focusVisible=\"true\"]::groove:horizontal, QSlider[focusVisible=\"true\"]::sub-page:horizontal",
        "background: " + c("--accent") + ";");
    // Buttons show no outline when focused; only a true focusVisible property gives one an
    // underline.
    rule(s, "QPushButton:focus", "outline: none;");
    rule(s, "QPushButton[focusVisible=\"true\"]", "text-decoration: underline;");

    rule(s, "#motion-hint", "border: none; border-top: " + line + "; padding-top: " + px(0.75) + ";");
    rule(s, "#motion-hint QLabel", "font-size: " + px(0.55) + "; color: " + c("--text-dim") + ";");

    rule(s, "#viz-header", "font-size: " + px(0.65) + "; font-weight: 700; color: " + c("--text-dim") + ";");
    rule(s, "#viz-container", "background: " + c("--bg-dark") + "; border: " + line + ";");
    // The container's own background, painted by the canvas itself, so a frame
    // of the visualizer repaints the canvas alone.
    rule(s, "#viz-canvas", "background: " + c("--bg-dark") + "; border: none;");
    rule(s, "#fullscreen-hint", "font-size: " + px(0.8) + "; font-weight: 700; color: " + c("--text-dim") + ";");

    rule(s, "#song-info", "font-size: " + px(0.55) + "; color: " + c("--text-dim") + ";");
}

void lowerRules(QStringList& s, const Colours& c, Breakpoint bp)
{
    const QString line = "1px solid " + c("--border");
    // The chord text is 26 px when Wide (1.6 rem) and 19 px otherwise (1.2 rem).
    const double chordRem = bp == Breakpoint::Wide ? 1.6 : 1.2;
    rule(s, "#chord-display", "background: " + c("--bg") + "; border: none; border-top: " + line + "; padding: "
        + px(0.25) + " " + px(1) + "; font-size: " + px(chordRem) + "; font-weight: 800; color: " + c("--accent") + ";");

    rule(s, "#octave-bar", "background: " + c("--bg") + "; border: none; border-top: " + line + "; padding: "
        + px(0.25) + " " + px(1) + ";");
    rule(s, "#octave-label", "font-size: " + px(0.6) + "; font-weight: 700; color: " + c("--text-dim") + ";");

    rule(s, "#keyboard-area", "background: " + c("--bg") + "; border: none; border-top: " + line + ";");
    rule(s, "#highway-canvas", "background: " + c("--bg-dark") + "; border: none; border-bottom: " + line + ";");
    rule(s, "#keyboard", "background: " + c("--bg") + "; border: none;");
    // Keys have a base rule, then one per colour, then one per colour and state. Each added class
    // raises the weight, so white and active together outweigh white alone.
    rule(s, frame("key"), "border: " + line + "; border-radius: 0; font-size: " + px(0.6) + "; font-weight: 700;");
    rule(s, frame("key") + cls("white"), "background: " + c("--key-white") + ";");
    rule(s, frame("key") + cls("white") + cls("active"), "background: " + c("--key-white-active") + ";");
    rule(s, frame("key") + cls("black"), "background: " + c("--key-black") + "; border-color: " + c("--accent") + ";");
    rule(s, frame("key") + cls("black") + cls("active"), "background: " + c("--key-black-active") + ";");
    // A key's note and key labels are picked as its direct children, and the rules below colour
    // them by the key's white or black class.
    rule(s, cls("key") + " > " + label("note-label"), "font-size: " + px(0.5) + "; font-weight: 700;");
    rule(s, cls("key") + " > " + label("key-label"), "font-size: " + px(0.7) + "; font-weight: 800;");
    rule(s, cls("white") + " > " + label("note-label"), "color: " + c.alpha("--text-dim", 0.6) + ";");
    rule(s, cls("white") + " > " + label("key-label"), "color: " + c.alpha("--text-dim", 0.9) + ";");
    rule(s, cls("black") + " > " + label("note-label"), "color: " + c.alpha("--cream", 0.6) + ";");
    rule(s, cls("black") + " > " + label("key-label"), "color: " + c.alpha("--cream", 0.9) + ";");

    rule(s, "#transport", "background: " + c("--bg") + "; border: none; border-top: " + line + ";");
    rule(s, "#transport QLabel", "font-size: " + px(0.65) + "; font-weight: 700; color: " + c("--text-dim") + ";");
    rule(s, "#transport-controls", "border: none; padding: " + px(0.3) + " " + px(1) + ";");
    rule(s, "#loop-time", "color: " + c("--accent") + ";");
    rule(s, "#track-list", "border: none; padding: 0 " + px(1) + " " + px(0.3) + " " + px(1) + ";");
    rule(s, frame("track-chip"), "border: " + line + "; background: " + c("--bg") + "; padding: " + px(0.15) + " "
        + px(0.4) + ";");
    // A chip's texts and buttons are its own children: a rule that looks at
    // the parent alone spares every other label and button of the screen a
    // search of all its ancestors' classes at each restyle.
    rule(s, "#transport " + cls("track-chip") + " > QLabel, " + cls("track-chip") + " > QPushButton",
        "font-size: " + px(0.55) + "; font-weight: 700; color: " + c("--text-dim") + ";");
    rule(s, cls("track-chip") + " > QPushButton", "background: transparent; border: none; padding: 0 " + px(0.15) + ";");
    rule(s, cls("track-chip") + " > QPushButton:hover", "color: " + c("--accent") + ";");
    // The recording colour is a fixed literal, not a theme variable, and the recording transport
    // button below uses the same literal.
    rule(s, frame("track-chip") + cls("recording"), "border-color: #c0392b;");
    rule(s, "#transport " + cls("track-chip") + cls("recording") + " > QLabel, " + cls("track-chip")
        + cls("recording") + " > QPushButton", "color: #c0392b;");

    // Each state rule below names two classes and so weighs as much as the :hover rule. Because
    // the state rules come later, a state's colours win over hover's while the button is in that
    // state.
    rule(s, button("transport-btn"), "border: " + line + "; color: " + c("--text-dim") + "; background: transparent; "
        "font-size: " + px(0.6) + "; font-weight: 700; padding: " + px(0.2) + " " + px(0.4) + ";");
    rule(s, button("transport-btn") + ":hover", "color: " + c("--accent") + "; background: " + c("--bg-dark") + ";");
    rule(s, button("transport-btn") + cls("recording"), "color: #c0392b; border-color: #c0392b;");
    rule(s, button("transport-btn") + cls("playing"), "color: " + c("--accent") + "; border-color: " + c("--accent")
        + "; background: " + c("--bg-dark") + ";");
    rule(s, button("transport-btn") + cls("exporting"), "color: #e67e22; border-color: #e67e22;");
    rule(s, button("transport-btn") + cls("active"), "color: " + c("--accent") + "; border-color: " + c("--accent")
        + "; background: " + c("--bg-dark") + ";");
    // The mutes of an imported song's other parts: small chips, dimmed when muted.
    rule(s, button("band-part"), "border: " + line + "; color: " + c("--text") + "; background: " + c("--bg")
        + "; font-size: " + px(0.5) + "; font-weight: 700; padding: " + px(0.1) + " " + px(0.25) + "; text-align: left;");
    rule(s, button("band-part") + ":hover", "color: " + c("--accent") + ";");
    // A muted part stays a button but shows dimmed and struck through.
    rule(s, button("band-part") + cls("muted"), "color: " + c("--text-dim") + "; text-decoration: line-through;");
    rule(s, "#best-score", "color: " + c("--accent") + "; font-size: " + px(0.7) + "; font-weight: 700; "
        "background: transparent;");
    rule(s, "#tutorial-trigger", "padding: 0; font-size: " + px(0.7) + "; font-weight: 800;");

    rule(s, "#status-bar", "background: " + c("--bg") + "; border: none; border-top: " + line + "; padding: "
        + px(0.3) + " " + px(1) + ";");
    rule(s, "#status-bar QLabel", "font-size: " + px(0.6) + "; font-weight: 400; color: " + c("--text-dim") + ";");
    // Names both the bar and the id, so it outweighs the #status-bar QLabel rule above for the
    // sustain label.
    rule(s, "#status-bar QLabel#status-sustain", "color: " + c("--accent") + "; border: 1px solid " + c("--accent")
        + "; padding: " + px(0.1) + " " + px(0.4) + "; font-weight: 700;");
    rule(s, "#lid-icon, #lid-rect", "color: " + c("--text-dim") + "; background: transparent;");
}

void overlayRules(QStringList& s, const Colours& c)
{
    rule(s, "#start-btn", "background: " + c.alpha("--bg", 0.97) + "; border: none; color: " + c("--accent")
        + "; font-size: " + px(1.8) + "; font-weight: 800;");
    rule(s, "#start-btn:hover", "color: " + c("--accent-light") + ";");

    rule(s, "#mobile-notice", "background: " + c("--bg") + "; border: none; padding: " + px(2) + ";");
    rule(s, label("notice-heading"), "font-size: " + px(2) + "; font-weight: 800; color: " + c("--accent") + ";");
    rule(s, label("notice-text"), "font-size: " + px(0.85) + "; color: " + c("--text-dim") + ";");
    rule(s, label("notice-small"), "font-size: " + px(0.7) + "; color: " + c.alpha("--text-dim", 0.5) + ";");

    rule(s, "#tutorial-overlay", "background: transparent;");
    // The backdrop's dimming is fixed black at 65 % opacity, not a theme colour.
    rule(s, "#tutorial-backdrop", "background: rgba(0, 0, 0, 0.65);");
    // placeCard counts the card's 2 px border and its 32 by 40 px padding (2 and 2.5 rem) in the
    // card's height after polishing the card.
    rule(s, "#tutorial-card", "background: " + c("--bg") + "; border: 2px solid " + c("--border") + "; padding: "
        + px(2) + " " + px(2.5) + ";");
    rule(s, "#tutorial-step-counter", "font-size: " + px(0.6) + "; font-weight: 700; color: " + c("--text-dim") + ";");
    rule(s, "#tutorial-title", "font-size: " + px(1.2) + "; font-weight: 800; color: " + c("--accent") + ";");
    rule(s, "#tutorial-body", "font-size: " + px(0.75) + "; font-weight: 400; color: " + c("--text") + ";");
    rule(s, "#tutorial-buttons QPushButton", "padding: " + px(0.4) + " " + px(1.2) + "; font-size: " + px(0.7) + ";");
    // Names the buttons row and the id, so NEXT's accent outweighs the transport-btn colour and
    // border the button also carries.
    rule(s, "#tutorial-buttons QPushButton#tutorial-next", "color: " + c("--accent") + "; border-color: "
        + c("--accent") + "; font-weight: 800;");
}

}  // namespace

QString buildStyleSheet(const StyleVariables& vars, Breakpoint breakpoint, bool fullScreen)
{
    const Colours c(vars);
    QStringList sheet;
    baseRules(sheet, c, vars, fullScreen);
    headerRules(sheet, c, breakpoint);
    // The arrow takes the accent colour, the same colour as the selectors' text. The file is
    // written once per colour, so rebuilding the sheet with an unchanged accent writes no new
    // file.
    panelRules(sheet, c, breakpoint, selectorArrowFile(vars.colour(QStringLiteral("--accent"))));
    lowerRules(sheet, c, breakpoint);
    overlayRules(sheet, c);
    return sheet.join(QLatin1Char('\n'));
}

}  // namespace lido::ui
