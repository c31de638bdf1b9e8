#include "ui/ControlPanels.h"

#include "ui/Accessibility.h"
#include "ui/ClassList.h"
#include "ui/FontTable.h"
#include "ui/FormControls.h"
#include "ui/HelpTip.h"
#include "ui/ThemeTable.h"
#include "ui/WidgetFactory.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace lido::ui {

namespace {

constexpr int kPanelGap = 8;         // 0.5rem
constexpr int kGroupGap = 4;         // 0.25rem
constexpr int kHelpTipAfterLabel = 5;  // 0.3rem
constexpr int kRangeHeight = 19;     // a 3-pixel track with 8 pixels above and below
constexpr int kSongButtonGap = 6;    // 0.4rem
constexpr int kInputAboveGap = 5;    // 0.3rem
constexpr int kSongInfoAboveGap = 4;  // 0.25rem

Selector* buildSelector(const ControlSpec& item, QWidget* parent)
{
    auto* selector = new Selector(parent);
    selector->setObjectName(text(item.id));
    switch (item.optionSource) {
    case ControlSpec::Options::Listed:
        for (const OptionSpec& option : item.options)
            selector->addOption(text(option.value), text(option.text), option.tooltip ? text(option.tooltip) : QString());
        break;
    case ControlSpec::Options::Themes:
        for (const Theme& theme : themeTable)
            selector->addOption(text(theme.id), text(theme.label));
        break;
    case ControlSpec::Options::Fonts:
        for (const FontChoice& font : fontTable)
            selector->addOption(text(font.value), text(font.label));
        break;
    }
    if (item.initialValue)
        selector->setValue(text(item.initialValue));
    return selector;
}

Range* buildRange(const ControlSpec& item, QWidget* parent)
{
    auto* range = new Range(item.minimum, item.maximum, item.step, item.initial, parent);
    range->setObjectName(text(item.id));
    range->setFixedHeight(kRangeHeight);
    return range;
}

QWidget* buildLabelRow(const ControlSpec& item, QWidget* group)
{
    auto* row = new QWidget(group);
    QBoxLayout* layout = makeRow(row, 0);
    const QStringList labelClass{QStringLiteral("control-label")};
    layout->addWidget(makeLabel(row, text(item.label), {}, labelClass));
    if (item.kind == ControlSpec::Kind::Range) {
        layout->addWidget(makeLabel(row, QString::number(item.initial), text(item.id) + QStringLiteral("-val"),
                                    labelClass));
        if (item.suffix)
            layout->addWidget(makeLabel(row, text(item.suffix), {}, labelClass));
    }
    if (item.help) {
        layout->addSpacing(kHelpTipAfterLabel);
        layout->addWidget(new HelpTip(text(item.help), row));
    }
    layout->addStretch(1);
    return row;
}

QScrollArea* buildPanel(QWidget* parent, const QString& id)
{
    auto* panel = new QScrollArea(parent);
    panel->setObjectName(id);
    panel->setWidgetResizable(true);
    // A panel scrolls; it is no control, so a click on it takes the focus away.
    panel->setFocusPolicy(Qt::NoFocus);
    panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(panel);
    content->setProperty("class", QStringList{QStringLiteral("panel-content")});
    content->setAttribute(Qt::WA_StyledBackground);
    makeColumn(content, kPanelGap);
    panel->setWidget(content);
    return panel;
}

void addControls(QBoxLayout* column, std::span<const ControlSpec> items, QWidget* parent)
{
    for (const ControlSpec& item : items)
        column->addWidget(buildControl(item, parent));
}

QWidget* buildSongControls(QWidget* parent)
{
    QFrame* group = makeFrame(parent, QStringLiteral("song-controls"), {QStringLiteral("hidden")});
    group->hide();
    QBoxLayout* column = makeColumn(group, 0);

    auto* buttons = new QWidget(group);
    QBoxLayout* row = makeRow(buttons, kSongButtonGap);
    const QStringList transport{QStringLiteral("transport-btn")};
    row->addWidget(makeButton(buttons, QStringLiteral("START"), QStringLiteral("song-start-btn"), transport));
    row->addWidget(makeButton(buttons, QStringLiteral("STOP"), QStringLiteral("song-stop-btn"), transport));
    row->addStretch(1);
    column->addWidget(buttons);

    column->addSpacing(kInputAboveGap);
    column->addWidget(buildControl(songInputModeControl, group));

    QWidget* track = buildControl(songTrackControl, group);
    track->setObjectName(QStringLiteral("song-track-row"));
    addClass(track, QStringLiteral("hidden"));
    column->addWidget(track);

    column->addSpacing(kSongInfoAboveGap);
    QLabel* info = makeLabel(group, {}, QStringLiteral("song-info"));
    info->setWordWrap(true);
    column->addWidget(info);
    return group;
}

}  // namespace

QWidget* buildControl(const ControlSpec& item, QWidget* parent)
{
    if (item.kind == ControlSpec::Kind::Section)
        return makeLabel(parent, text(item.label), {}, {QStringLiteral("control-section-label")});

    QFrame* group = makeFrame(parent, {}, {QStringLiteral("control-group")});
    QBoxLayout* column = makeColumn(group, kGroupGap);
    column->addWidget(buildLabelRow(item, group));
    QWidget* control = item.kind == ControlSpec::Kind::Selector ? static_cast<QWidget*>(buildSelector(item, group))
                                                                : buildRange(item, group);
    setSpokenName(control, spokenName(text(item.label)), item.help ? text(item.help) : QString());
    column->addWidget(control);
    return group;
}

QWidget* panelContent(QScrollArea* panel)
{
    return panel ? panel->widget() : nullptr;
}

QScrollArea* buildLeftPanel(QWidget* parent)
{
    QScrollArea* panel = buildPanel(parent, QStringLiteral("controls"));
    QWidget* content = panelContent(panel);
    auto* column = static_cast<QBoxLayout*>(content->layout());
    addControls(column, leftPanelControls, content);
    column->addStretch(1);

    QFrame* hint = makeFrame(content, QStringLiteral("motion-hint"));
    QBoxLayout* lines = makeColumn(hint, 0);
    for (const char* line : motionHintLines) {
        QLabel* label = makeLabel(hint, text(line));
        // Line height 1.8 at 0.55rem.
        label->setFixedHeight(16);
        lines->addWidget(label);
    }
    column->addWidget(hint);
    return panel;
}

QScrollArea* buildRightPanel(QWidget* parent)
{
    QScrollArea* panel = buildPanel(parent, QStringLiteral("right-panel"));
    QWidget* content = panelContent(panel);
    auto* column = static_cast<QBoxLayout*>(content->layout());
    addControls(column, rightPanelControls, content);

    QFrame* guitar = makeFrame(content, QStringLiteral("guitar-controls"),
                               {QStringLiteral("instrument-controls"), QStringLiteral("hidden")});
    guitar->hide();
    addControls(makeColumn(guitar, kPanelGap), guitarControls, guitar);
    column->addWidget(guitar);

    addControls(column, playAlongControls, content);
    column->addWidget(buildSongControls(content));
    column->addStretch(1);
    return panel;
}

}  // namespace lido::ui
