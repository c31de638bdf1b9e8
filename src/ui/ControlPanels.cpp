/*
 * Turns the ControlSpec tables into the side panels' widgets. buildControl makes one spec into a
 * labelled control-group frame holding a Selector or Range, or into a bare heading label, and the
 * panel and group builders stack such widgets in column layouts made by makeColumn. Every control
 * takes its spec's id as object name, and a range's value label takes the id plus "-val", so other
 * code can find them by name; guitarControlIds and songControlIds list those names. The guitar and
 * song groups start hidden and carry the hidden class, and the right panel only marks where they
 * go.
 */
#include "ui/ControlPanels.h"

#include "ui/Accessibility.h"
#include "ui/ClassList.h"
#include "ui/DeferredPanels.h"
#include "ui/FontTable.h"
#include "ui/FormControls.h"
#include "ui/HelpTip.h"
#include "ui/OutputControls.h"
#include "ui/ThemeTable.h"
#include "ui/WidgetFactory.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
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
constexpr int kLoopGap = 3;
// Bar numbers and tempos are a few characters long.
constexpr int kShortSelectorCharacters = 3;
// Least width, in pixels, that shareRowWidth gives each selector whose size hint it has the layout
// ignore.
constexpr int kSharedSelectorMinimum = 48;
constexpr int kBandPartGap = 3;

// Names the Selector after the spec's id and fills it from the source optionSource picks: the
// spec's own options, the theme table or the font table. A Listed spec with no options, such as
// song-track, gives an empty selector. A tooltip is passed only where the table has one, and
// setValue runs only when the spec names an initial value.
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
    // A fixed height keeps every range row equally tall whatever the style sheet sets.
    range->setFixedHeight(kRangeHeight);
    return range;
}

// Builds the line above a control: the label, then for a range its start value and suffix, then
// the help tip. For inst-volume it reads "VOLUME: ", then "70" in a label named inst-volume-val,
// then "%". The value label shows only the spec's initial number; the final stretch packs the
// pieces to the left.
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

// Makes a scroll area named id around a panel-content widget holding a column with kPanelGap
// between items. With a resizable content widget and no horizontal bar, the column takes the
// viewport's width and scrolls only vertically.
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
    // buildLeftPanel and buildRightPanel fetch this layout back through content->layout() and cast
    // it to QBoxLayout.
    makeColumn(content, kPanelGap);
    panel->setWidget(content);
    return panel;
}

void addControls(QBoxLayout* column, std::span<const ControlSpec> items, QWidget* parent)
{
    for (const ControlSpec& item : items)
        column->addWidget(buildControl(item, parent));
}

// LOOP: the first and the last bar (no choice: no loop) and the tempo ramp.
QWidget* buildLoopControls(QWidget* parent)
{
    QFrame* group = makeFrame(parent, QStringLiteral("loop-controls"), {QStringLiteral("control-group")});
    QBoxLayout* column = makeColumn(group, kGroupGap);
    auto* labels = new QWidget(group);
    QBoxLayout* labelRow = makeRow(labels, 0);
    labelRow->addWidget(makeLabel(labels, QStringLiteral("LOOP BARS"), {}, {QStringLiteral("control-label")}));
    labelRow->addSpacing(kHelpTipAfterLabel);
    labelRow->addWidget(new HelpTip(QStringLiteral("Repeat bars FROM to TO with a one-bar count-in until STOP. "
                                                   "RAMP: 5% faster after each pass without a miss, up to 100%."),
                                    labels));
    labelRow->addStretch(1);
    column->addWidget(labels);
    auto* bars = new QWidget(group);
    QBoxLayout* row = makeRow(bars, kLoopGap);
    // Each bar selector starts with one "--" option whose value is empty; stretch 1 each splits
    // the spare width between the two while RAMP keeps its natural size.
    for (const char* id : {"loop-from", "loop-to"}) {
        auto* selector = new Selector(bars);
        selector->setObjectName(QString::fromLatin1(id));
        selector->addOption(QString(), QStringLiteral("--"));
        selector->setToolTip(QString::fromLatin1(id) == QLatin1String("loop-from") ? QStringLiteral("First bar")
                                                                                   : QStringLiteral("Last bar"));
        selector->setMinimumContentsLength(kShortSelectorCharacters);
        row->addWidget(selector, 1);
    }
    QPushButton* ramp = makeButton(bars, QStringLiteral("RAMP"), QStringLiteral("loop-ramp"),
                                   {QStringLiteral("transport-btn")});
    ramp->setCheckable(true);
    ramp->setToolTip(QStringLiteral("5% faster after each clean pass, up to 100%"));
    row->addWidget(ramp);
    column->addWidget(bars);
    return group;
}

// Selectors that share a row with others take their share of the row's
// width, however wide their choices are.
void shareRowWidth(QWidget* row)
{
    // The Ignored policy makes the layout disregard each selector's size hint, which grows with
    // its longest option, so only the stretch factors divide the row. findChildren searches the
    // whole subtree, reaching selectors nested in groups such as the loop's, so this must run
    // after the row's controls exist.
    for (Selector* selector : row->findChildren<Selector*>()) {
        selector->setSizePolicy(QSizePolicy::Ignored, selector->sizePolicy().verticalPolicy());
        selector->setMinimumWidth(kSharedSelectorMinimum);
    }
}

}  // namespace

// A hand-kept list of the names set in buildSongControls and buildLoopControls, the group's own
// and the accompaniment value label included; unlike guitarControlIds it is not derived from a
// table, so a name added there must be added here too.
QStringList songControlIds()
{
    return {QStringLiteral("song-controls"),    QStringLiteral("song-start-btn"),
            QStringLiteral("song-stop-btn"),    QStringLiteral("song-input-mode"),
            QStringLiteral("practice-mode"),    QStringLiteral("song-tempo"),
            QStringLiteral("loop-controls"),    QStringLiteral("loop-from"),
            QStringLiteral("loop-to"),          QStringLiteral("loop-ramp"),
            QStringLiteral("song-track-row"),   QStringLiteral("song-track"),
            QStringLiteral("song-info"),        QStringLiteral("band-controls"),
            QStringLiteral("accompaniment-volume"), QStringLiteral("accompaniment-volume-val"),
            QStringLiteral("band-parts")};
}

QWidget* buildGuitarControls(QWidget* parent)
{
    QFrame* guitar = makeFrame(parent, QStringLiteral("guitar-controls"),
                               {QStringLiteral("instrument-controls"), QStringLiteral("hidden")});
    guitar->hide();
    addControls(makeColumn(guitar, kPanelGap), guitarControls, guitar);
    return guitar;
}

// Derives the names from the same guitarControls table the builder reads: headings have no id and
// are skipped, and each range adds its "-val" label. That table gives eight names:
// guitar-controls, amp-type, amp-drive, amp-drive-val, amp-tone, amp-tone-val, fx-chorus and
// fx-delay.
QStringList guitarControlIds()
{
    QStringList ids{QStringLiteral("guitar-controls")};
    for (const ControlSpec& item : guitarControls) {
        if (item.kind == ControlSpec::Kind::Section)
            continue;
        ids.append(text(item.id));
        if (item.kind == ControlSpec::Kind::Range)
            ids.append(text(item.id) + QStringLiteral("-val"));
    }
    return ids;
}

QWidget* buildSongControls(QWidget* parent)
{
    QFrame* group = makeFrame(parent, QStringLiteral("song-controls"), {QStringLiteral("hidden")});
    group->hide();
    // Zero spacing: each gap in this column is set on its own by addSpacing or a margin.
    QBoxLayout* column = makeColumn(group, 0);

    auto* buttons = new QWidget(group);
    QBoxLayout* row = makeRow(buttons, kSongButtonGap);
    const QStringList transport{QStringLiteral("transport-btn")};
    row->addWidget(makeButton(buttons, QStringLiteral("START"), QStringLiteral("song-start-btn"), transport));
    row->addWidget(makeButton(buttons, QStringLiteral("STOP"), QStringLiteral("song-stop-btn"), transport));
    row->addStretch(1);
    column->addWidget(buttons);

    column->addSpacing(kInputAboveGap);
    // INPUT and MODE side by side, then TEMPO and the loop's bars.
    auto* modes = new QWidget(group);
    QBoxLayout* modeRow = makeRow(modes, kSongButtonGap);
    // Equal stretch gives INPUT and MODE half the row each, once shareRowWidth makes the layout
    // ignore their size hints.
    modeRow->addWidget(buildControl(songInputModeControl, modes), 1);
    modeRow->addWidget(buildControl(practiceModeControl, modes), 1);
    shareRowWidth(modes);
    column->addWidget(modes);

    column->addSpacing(kGroupGap);
    auto* timing = new QWidget(group);
    QBoxLayout* timingRow = makeRow(timing, kSongButtonGap);
    QWidget* tempo = buildControl(songTempoControl, timing);
    // buildControl returns the group, so the selector is found by name inside it; one character
    // more than the bar selectors fits four-character texts such as "150%".
    if (auto* selector = tempo->findChild<Selector*>(QStringLiteral("song-tempo")))
        selector->setMinimumContentsLength(kShortSelectorCharacters + 1);
    // Stretch 4 against 7: TEMPO gets 4/11 of the row's width and the loop group 7/11.
    timingRow->addWidget(tempo, 4);
    timingRow->addWidget(buildLoopControls(timing), 7);
    shareRowWidth(timing);
    column->addWidget(timing);

    QWidget* track = buildControl(songTrackControl, group);
    // buildControl's group has no name of its own, so the row is named here; the hidden class
    // keeps it undisplayed at first.
    track->setObjectName(QStringLiteral("song-track-row"));
    addClass(track, QStringLiteral("hidden"));
    column->addWidget(track);

    column->addSpacing(kSongInfoAboveGap);
    QLabel* info = makeLabel(group, {}, QStringLiteral("song-info"));
    // Word wrap lets long text grow downward, as the panel never scrolls sideways.
    info->setWordWrap(true);
    column->addWidget(info);

    // An imported song's other parts: their level on one line, then a mute
    // for each (under the information line, so a long list of parts never
    // pushes it out of sight).
    QFrame* band = makeFrame(group, QStringLiteral("band-controls"), {QStringLiteral("hidden")});
    band->hide();
    QBoxLayout* bandColumn = makeColumn(band, kGroupGap);
    // The top margin is the gap above this block, since the outer column has no spacing.
    bandColumn->setContentsMargins(0, kGroupGap, 0, 0);
    const ControlSpec& volume = accompanimentVolumeControl;
    auto* volumeRow = new QWidget(band);
    QBoxLayout* volumeLayout = makeRow(volumeRow, 0);
    const QStringList labelClass{QStringLiteral("control-label")};
    volumeLayout->addWidget(makeLabel(volumeRow, text(volume.label), {}, labelClass));
    // Same "-val" naming as buildLabelRow, but label, value, suffix and slider share one line
    // instead of a label row sitting above the slider.
    volumeLayout->addWidget(makeLabel(volumeRow, QString::number(volume.initial), text(volume.id) + QStringLiteral("-val"),
                                      labelClass));
    volumeLayout->addWidget(makeLabel(volumeRow, text(volume.suffix), {}, labelClass));
    volumeLayout->addSpacing(kSongButtonGap);
    auto* range = new Range(volume.minimum, volume.maximum, volume.step, volume.initial, volumeRow);
    range->setObjectName(text(volume.id));
    range->setFixedHeight(kRangeHeight);
    volumeLayout->addWidget(range, 1);
    bandColumn->addWidget(volumeRow);
    QFrame* parts = makeFrame(band, QStringLiteral("band-parts"));
    // The grid starts empty; zero margins line its cells up with the volume row above.
    auto* grid = new QGridLayout(parts);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kBandPartGap);
    bandColumn->addWidget(parts);
    column->addWidget(band);

    return group;
}

QWidget* buildControl(const ControlSpec& item, QWidget* parent)
{
    // A heading is a bare label: no group frame and no spoken name.
    if (item.kind == ControlSpec::Kind::Section)
        return makeLabel(parent, text(item.label), {}, {QStringLiteral("control-section-label")});

    QFrame* group = makeFrame(parent, {}, {QStringLiteral("control-group")});
    QBoxLayout* column = makeColumn(group, kGroupGap);
    column->addWidget(buildLabelRow(item, group));
    // The cast gives both branches one type, as Selector* and Range* do not convert to each other.
    // For particle-count this makes a range from 5000 to 30000 in steps of 1000, starting at
    // 15000.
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
    // The cast holds because buildPanel put a column layout on this widget.
    auto* column = static_cast<QBoxLayout*>(content->layout());
    addControls(column, leftPanelControls, content);
    // Beside the MIDI input state, which the hint block below shows.
    column->addWidget(buildOutputControls(content));
    // The stretch takes the spare height, pushing the hint block to the bottom when the panel is
    // taller than its controls.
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

// places must not be null: both markers are written through it.
QScrollArea* buildRightPanel(QWidget* parent, RightPanelPlaces* places)
{
    QScrollArea* panel = buildPanel(parent, QStringLiteral("right-panel"));
    QWidget* content = panelContent(panel);
    auto* column = static_cast<QBoxLayout*>(content->layout());
    addControls(column, rightPanelControls, content);

    // Each marker is made just after the controls it follows: the guitar group's after the
    // right-panel controls, the song group's after PLAY ALONG and before the final stretch.
    places->guitarControls = DeferredPlace(content);
    addControls(column, playAlongControls, content);
    places->songControls = DeferredPlace(content);
    column->addStretch(1);
    return panel;
}

}  // namespace lido::ui
