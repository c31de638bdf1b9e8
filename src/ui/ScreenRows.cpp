/*
 * Builds each row of the `app` column as a new widget tree under the given parent. Each tree
 * carries object names and class lists that the style sheet's #id and [class~=...] rules match.
 * The header, preset bar and transport rows make one button per entry of their tables, so adding
 * an entry adds a button. Each row sets only its load-time state: the harmonium button carries
 * `active`, and the fullscreen hint, best score, highway canvas and sustain label start hidden.
 * The functions share no state and can be called in any order.
 */
#include "ui/ScreenRows.h"

#include "ui/Accessibility.h"
#include "ui/CanvasWidget.h"
#include "ui/ClassList.h"
#include "ui/ControlTables.h"
#include "ui/FadeHint.h"
#include "ui/FormControls.h"
#include "ui/KeyboardWidget.h"
#include "ui/LidIcon.h"
#include "ui/TrackChip.h"
#include "ui/WidgetFactory.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace lido::ui {

namespace {

constexpr int kHeaderGap = 16;          // 1rem
constexpr int kInstrumentGap = 12;      // 0.75rem
constexpr int kTriggerSize = 24;
constexpr int kPresetGap = 12;          // 0.75rem
constexpr int kVizHeaderBelow = 6;      // 0.4rem
constexpr int kVizMinimumHeight = 200;
constexpr int kChordMinimumHeight = 32;  // 2rem
constexpr int kOctaveGap = 8;           // 0.5rem
constexpr int kOctaveRangeWidth = 120;
constexpr int kOctaveLabelMinimum = 96;  // 6rem
constexpr int kHighwayHeight = 220;
constexpr int kBestScoreMargin = 16;
constexpr int kTransportGap = 12;       // 0.75rem
constexpr int kTrackGap = 8;            // 0.5rem
constexpr int kStatusGap = 16;          // 1rem
constexpr int kLidGap = 6;              // 0.4rem

// The one class shared by the tutorial trigger, the octave arrows and the transport buttons, so
// they all take the style sheet's transport-btn rules.
const QStringList kTransportButton{QStringLiteral("transport-btn")};

}  // namespace

QFrame* buildHeader(QWidget* parent)
{
    QFrame* header = makeFrame(parent, QStringLiteral("header"));
    QBoxLayout* row = makeRow(header, kHeaderGap);
    QLabel* title = makeLabel(header, QStringLiteral("LIDOPHONE"), {}, {QStringLiteral("app-title")});
    // Fixed, so the title keeps its text's size while the selector, added with stretch 1, takes
    // the free width of the row.
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(title, 0, Qt::AlignVCenter);

    auto* selector = new QWidget(header);
    selector->setObjectName(QStringLiteral("instrument-selector"));
    QBoxLayout* buttons = makeRow(selector, kInstrumentGap);
    for (const InstrumentButtonSpec& item : instrumentButtons) {
        QStringList classes{QStringLiteral("inst-btn")};
        // Only the harmonium entry starts with `active`, matching the status bar's HARMONIUM at
        // load.
        if (QLatin1String(item.instrument) == QLatin1String("harmonium"))
            classes.append(QStringLiteral("active"));
        QPushButton* button = makeButton(selector, text(item.text), {}, classes);
        button->setProperty("attr:data-instrument", text(item.instrument));
        // The shown text gains brackets while the instrument is chosen.
        setSpokenName(button, spokenName(text(item.text)));
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    row->addWidget(selector, 1, Qt::AlignVCenter);

    QPushButton* trigger = makeButton(header, QStringLiteral("?"), QStringLiteral("tutorial-trigger"), kTransportButton);
    trigger->setToolTip(QStringLiteral("Show tutorial"));
    // A square 24 px button; the #tutorial-trigger rule zeroes its padding.
    trigger->setFixedSize(kTriggerSize, kTriggerSize);
    row->addWidget(trigger, 0, Qt::AlignVCenter);

    row->addWidget(makeLabel(header, QStringLiteral("SYS OK"), QStringLiteral("header-status")), 0, Qt::AlignVCenter);
    return header;
}

QFrame* buildPresetBar(QWidget* parent)
{
    QFrame* bar = makeFrame(parent, QStringLiteral("presets"));
    QBoxLayout* row = makeRow(bar, kPresetGap);
    for (const PresetButtonSpec& item : presetButtons) {
        QPushButton* button = makeButton(bar, text(item.label), {}, {QStringLiteral("preset-btn")});
        button->setProperty("attr:data-preset", text(item.preset));
        button->setToolTip(text(item.tooltip));
        // The spoken name is the label's spoken form followed by " preset". No preset button
        // starts with `active`.
        setSpokenName(button, spokenName(text(item.label)) + QStringLiteral(" preset"), text(item.tooltip));
        row->addWidget(button);
    }
    row->addStretch(1);
    return bar;
}

QFrame* buildVisualizerPanel(QWidget* parent)
{
    QFrame* panel = makeFrame(parent, QStringLiteral("visualizer-panel"));
    QBoxLayout* column = makeColumn(panel, kVizHeaderBelow);
    column->addWidget(makeLabel(panel, QStringLiteral("CYMATICS VISUALIZER"), QStringLiteral("viz-header")));

    QFrame* frame = makeFrame(panel, QStringLiteral("viz-container"));
    frame->setMinimumHeight(kVizMinimumHeight);
    // A grid with one cell stacks the canvas and the hint in it, with the hint centred over the
    // canvas.
    auto* stack = new QGridLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* canvas = new CanvasWidget(frame);
    canvas->setObjectName(QStringLiteral("viz-canvas"));
    // Ignored lets the cell give the canvas any size, so the canvas's own size hint never widens
    // or heightens the panel. The frame's 200 px minimum sets the floor.
    canvas->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    stack->addWidget(canvas, 0, 0);
    QLabel* hint = makeLabel(frame, QStringLiteral("PRESS ESC TO EXIT"), QStringLiteral("fullscreen-hint"),
                             {QStringLiteral("hidden")});
    // Clicks pass through the hint to the canvas under it.
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint->hide();
    attachFadeHint(hint);
    stack->addWidget(hint, 0, 0, Qt::AlignCenter);
    // Stretch 1: the frame takes all the height below the header label.
    column->addWidget(frame, 1);
    return panel;
}

QLabel* buildChordDisplay(QWidget* parent)
{
    QLabel* chord = makeLabel(parent, QStringLiteral("---"), QStringLiteral("chord-display"));
    chord->setAttribute(Qt::WA_StyledBackground);
    chord->setAlignment(Qt::AlignCenter);
    // Keeps the row at least 32 px high even when the text is empty.
    chord->setMinimumHeight(kChordMinimumHeight);
    return chord;
}

QFrame* buildOctaveBar(QWidget* parent)
{
    QFrame* bar = makeFrame(parent, QStringLiteral("octave-bar"));
    QBoxLayout* row = makeRow(bar, kOctaveGap);
    // Stretches at both ends centre the arrows, range and label in the bar.
    row->addStretch(1);
    row->addWidget(makeButton(bar, QStringLiteral("<"), QStringLiteral("octave-down"), kTransportButton));
    auto* shift = new Range(-2, 3, 1, 0, bar);
    shift->setObjectName(QStringLiteral("octave-shift"));
    shift->setFixedSize(kOctaveRangeWidth, 19);
    row->addWidget(shift);
    row->addWidget(makeButton(bar, QStringLiteral(">"), QStringLiteral("octave-up"), kTransportButton));
    QLabel* label = makeLabel(bar, QStringLiteral("C3 \u2014 C5"), QStringLiteral("octave-label"));
    label->setAlignment(Qt::AlignCenter);
    // At least 96 px, so a shorter range text does not narrow the label and shift the controls
    // beside it.
    label->setMinimumWidth(kOctaveLabelMinimum);
    row->addWidget(label);
    row->addStretch(1);
    return bar;
}

QFrame* buildKeyboardArea(QWidget* parent)
{
    QFrame* area = makeFrame(parent, QStringLiteral("keyboard-area"));
    QBoxLayout* column = makeColumn(area, 0);
    auto* highway = new CanvasWidget(area);
    highway->setObjectName(QStringLiteral("highway-canvas"));
    highway->setProperty("class", QStringList{QStringLiteral("inactive")});
    highway->setProperty("hideClasses", QStringList{QStringLiteral("inactive")});
    highway->setFixedHeight(kHighwayHeight);
    // The canvas is fixed at 220 px high. Across, it is Ignored, so it spans the area's width
    // without its size hint widening the area.
    highway->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    highway->hide();
    // The results screen's best score, over the right of the canvas; hidden
    // until a song ends.
    QLabel* best = makeLabel(highway, {}, QStringLiteral("best-score"), {QStringLiteral("hidden")});
    best->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    best->hide();
    // A layout on the canvas itself places the best-score label over the canvas: right-aligned, 16
    // px in from the right edge and centred vertically.
    auto* overlay = new QVBoxLayout(highway);
    overlay->setContentsMargins(0, 0, kBestScoreMargin, 0);
    overlay->addWidget(best, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(highway);
    // The keyboard goes under the highway; while the highway is hidden, the keyboard is the area's
    // only visible child.
    column->addWidget(new KeyboardWidget(area));
    return area;
}

QFrame* buildTransport(QWidget* parent)
{
    QFrame* transport = makeFrame(parent, QStringLiteral("transport"));
    QBoxLayout* column = makeColumn(transport, 0);

    QFrame* controls = makeFrame(transport, QStringLiteral("transport-controls"));
    QBoxLayout* row = makeRow(controls, kTransportGap);
    // One button per table entry, in table order, each with the entry's id as its object name.
    for (const ButtonSpec& item : transportButtons)
        row->addWidget(makeButton(controls, text(item.text), text(item.id), kTransportButton));
    // The stretch pushes the status and loop-time labels to the right end.
    row->addStretch(1);
    row->addWidget(makeLabel(controls, QStringLiteral("IDLE"), QStringLiteral("transport-status")));
    row->addWidget(makeLabel(controls, {}, QStringLiteral("loop-time")));
    column->addWidget(controls);

    QFrame* tracks = makeFrame(transport, QStringLiteral("track-list"));
    // The row starts empty. Items added to it sit at its left, centred vertically, not spread
    // across it.
    makeRow(tracks, kTrackGap)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    hideWhileEmpty(tracks);
    reserveTrackChipRow(tracks);
    column->addWidget(tracks);
    return transport;
}

QFrame* buildStatusBar(QWidget* parent)
{
    QFrame* bar = makeFrame(parent, QStringLiteral("status-bar"));
    QBoxLayout* row = makeRow(bar, kStatusGap);
    row->addWidget(makeLabel(bar, QStringLiteral("SYS // 2026"), QStringLiteral("status-sys")));
    row->addWidget(makeLabel(bar, QStringLiteral("HARMONIUM"), QStringLiteral("status-instrument")));
    row->addWidget(makeLabel(bar, QStringLiteral("MODE: VOLUME"), QStringLiteral("status-mode")));
    QLabel* sustain = makeLabel(bar, QStringLiteral("SUSTAIN"), QStringLiteral("status-sustain"), {QStringLiteral("hidden")});
    sustain->hide();
    row->addWidget(sustain);
    row->addStretch(1);

    // Groups the lid icon and angle text with their own smaller gap of 6 px.
    auto* lid = new QWidget(bar);
    lid->setObjectName(QStringLiteral("status-lid"));
    QBoxLayout* lidRow = makeRow(lid, kLidGap);
    lidRow->addWidget(new LidIcon(lid), 0, Qt::AlignVCenter);
    lidRow->addWidget(makeLabel(lid, QStringLiteral("LID: --"), QStringLiteral("lid-angle-text")), 0, Qt::AlignVCenter);
    row->addWidget(lid);
    return bar;
}

}  // namespace lido::ui
