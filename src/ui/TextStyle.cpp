#include "ui/TextStyle.h"

#include "ui/ClassList.h"

#include <QFont>
#include <QWidget>

namespace lido::ui {

namespace {

struct TextStyleRule {
    const char* id;         // or nullptr
    const char* className;  // or nullptr
    double letterSpacingEm;
    bool capitals;
};

// Later rules win, as later rules of a style sheet do.
constexpr TextStyleRule kRules[] = {
    {"transport", nullptr, 0.08, false},
    {"status-bar", nullptr, 0.1, false},
    {nullptr, "app-title", 0.08, false},
    {nullptr, "inst-btn", 0.06, false},
    {nullptr, "preset-btn", 0.08, false},
    {nullptr, "control-label", 0.12, false},
    {nullptr, "control-section-label", 0.15, false},
    {nullptr, "transport-btn", 0.08, false},
    {nullptr, "track-chip", 0.06, false},
    {nullptr, "band-part", 0.04, false},
    {nullptr, "notice-heading", 0.1, false},
    {"header-status", nullptr, 0.1, false},
    {"expression-label", nullptr, 0.08, false},
    {"motion-hint", nullptr, 0.06, false},
    {"viz-header", nullptr, 0.12, false},
    {"fullscreen-hint", nullptr, 0.12, false},
    {"chord-display", nullptr, 0.06, false},
    {"octave-label", nullptr, 0.1, false},
    {"start-btn", nullptr, 0.1, false},
    {"tutorial-step-counter", nullptr, 0.15, false},
    {"tutorial-title", nullptr, 0.08, true},
    {"tutorial-skip", nullptr, 0.1, false},
    {"tutorial-next", nullptr, 0.1, false},
};

// Every family of the font selector is monospaced with an advance of about
// 0.6 em, so an em spacing is this share of a character's width.
constexpr double kAdvancePerEm = 0.6;

const TextStyleRule* ruleFor(const QWidget* w)
{
    // Read once: a widget's classes are a dynamic property, looked up by name.
    const QStringList classes = classesOf(w);
    const QString id = w->objectName();
    const TextStyleRule* found = nullptr;
    for (const TextStyleRule& rule : kRules) {
        const bool matches = rule.id ? id == QLatin1String(rule.id)
                                     : classes.contains(QLatin1String(rule.className));
        if (matches)
            found = &rule;
    }
    return found;
}

void style(QWidget* w)
{
    if (const TextStyleRule* rule = ruleFor(w)) {
        QFont font;  // only what is set here is resolved; the rest is inherited
        font.setLetterSpacing(QFont::PercentageSpacing, 100.0 + rule->letterSpacingEm / kAdvancePerEm * 100.0);
        if (rule->capitals)
            font.setCapitalization(QFont::AllUppercase);
        w->setFont(font);
    }
}

}  // namespace

void applyTextStyle(QWidget* root)
{
    if (!root)
        return;
    style(root);
    for (QWidget* w : root->findChildren<QWidget*>())
        style(w);
}

}  // namespace lido::ui
