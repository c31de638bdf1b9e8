/*
 * Builds the output-controls block. It holds a column of controls from outputControls, a row where
 * the channel and control selectors share the width, a row of switches with a PANIC button, a
 * three-column grid of note-source switches, and an OSC row with host and port fields. Each switch
 * is a checkable `transport-btn` button with a tooltip and a spoken name. A switch built on is
 * checked and also gets class `active`, so its first look matches its state.
 */
#include "ui/OutputControls.h"

#include "ui/Accessibility.h"
#include "ui/ClassList.h"
#include "ui/ControlPanels.h"
#include "ui/ControlTables.h"
#include "ui/FormControls.h"
#include "ui/HelpTip.h"
#include "ui/WidgetFactory.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lido::ui {

namespace {

constexpr int kGap = 8;          // 0.5rem, as between the panel's groups
constexpr int kButtonGap = 4;
// Lets the shared selectors shrink below their size hint without shrinking to nothing.
constexpr int kSharedSelectorMinimum = 48;
constexpr int kHostCharacters = 253;  // the longest DNS name
// The width of the OSC port field, in pixels.
constexpr int kPortFieldWidth = 56;

QPushButton* makeToggle(QWidget* parent, const ToggleSpec& entry, bool on)
{
    QPushButton* toggle = makeButton(parent, text(entry.text), text(entry.id), {QStringLiteral("transport-btn")});
    toggle->setCheckable(true);
    toggle->setChecked(on);
    // Only the built state is mirrored into the class here; nothing in this file updates it
    // afterwards.
    if (on)
        addClass(toggle, QStringLiteral("active"));
    toggle->setToolTip(text(entry.tooltip));
    setSpokenName(toggle, text(entry.name), text(entry.tooltip));
    return toggle;
}

QWidget* labelRow(QWidget* parent, const QString& label, const QString& help)
{
    auto* row = new QWidget(parent);
    QBoxLayout* layout = makeRow(row, 0);
    layout->addWidget(makeLabel(row, label, {}, {QStringLiteral("control-label")}));
    // With empty help, the row holds only the label; the trailing stretch keeps it at the left.
    if (!help.isEmpty()) {
        layout->addSpacing(5);
        layout->addWidget(new HelpTip(help, row));
    }
    layout->addStretch(1);
    return row;
}

QLineEdit* makeField(QWidget* parent, const QString& id, const QString& value, const QString& name)
{
    auto* field = new QLineEdit(value, parent);
    field->setObjectName(id);
    // The field takes focus from both Tab and clicks.
    field->setFocusPolicy(Qt::StrongFocus);
    setSpokenName(field, name);
    return field;
}

}  // namespace

QWidget* buildOutputControls(QWidget* parent)
{
    QFrame* block = makeFrame(parent, QStringLiteral("output-controls"));
    QBoxLayout* column = makeColumn(block, kGap);
    for (const ControlSpec& item : outputControls)
        column->addWidget(buildControl(item, block));

    auto* channelRow = new QWidget(block);
    QBoxLayout* channelLayout = makeRow(channelRow, kGap);
    // The spare width splits 2:5. With 70 free pixels, the channel control gets 20 and the other
    // control gets 50.
    channelLayout->addWidget(buildControl(outputChannelControl, channelRow), 2);
    channelLayout->addWidget(buildControl(outputControlControl, channelRow), 5);
    for (Selector* selector : channelRow->findChildren<Selector*>()) {
        // Ignoring the selectors' horizontal hints lets the 2:5 stretch decide their widths.
        // kSharedSelectorMinimum still keeps each one usable.
        selector->setSizePolicy(QSizePolicy::Ignored, selector->sizePolicy().verticalPolicy());
        selector->setMinimumWidth(kSharedSelectorMinimum);
    }
    column->addWidget(channelRow);

    auto* switches = new QWidget(block);
    QBoxLayout* switchRow = makeRow(switches, kButtonGap);
    for (const ToggleSpec& entry : outputSwitches)
        switchRow->addWidget(makeToggle(switches, entry, QString::fromLatin1(entry.id) == QLatin1String("local-sound")));
    QPushButton* panic = makeButton(switches, QStringLiteral("PANIC"), QStringLiteral("panic-btn"),
                                    {QStringLiteral("transport-btn")});
    panic->setToolTip(QStringLiteral("All notes off on all 16 MIDI channels"));
    // The tooltip also serves as the button's spoken description.
    setSpokenName(panic, QStringLiteral("Panic: all notes off"), panic->toolTip());
    switchRow->addWidget(panic);
    switchRow->addStretch(1);
    column->addWidget(switches);

    auto* sources = new QWidget(block);
    QBoxLayout* sourceColumn = makeColumn(sources, kButtonGap);
    sourceColumn->addWidget(labelRow(sources, QStringLiteral("NOTES OUT FROM"), {}));
    auto* grid = new QWidget(sources);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(kButtonGap);
    int index = 0;
    for (const ToggleSpec& entry : noteSourceSwitches) {
        // Three per row: index 4, the fifth entry, lands in row 1, column 1. Every source starts
        // on.
        gridLayout->addWidget(makeToggle(grid, entry, true), index / 3, index % 3);
        ++index;
    }
    sourceColumn->addWidget(grid);
    column->addWidget(sources);

    auto* osc = new QWidget(block);
    QBoxLayout* oscColumn = makeColumn(osc, kButtonGap);
    oscColumn->addWidget(labelRow(osc, QStringLiteral("OSC OUT"),
                                  QStringLiteral("For Pure Data, Max or SuperCollider: /lidophone/expression f, "
                                                 "/lidophone/lid f and /lidophone/note sif (name, number, velocity; "
                                                 "0 for off) over UDP to the host and port.")));
    auto* oscRow = new QWidget(osc);
    QBoxLayout* oscLayout = makeRow(oscRow, kButtonGap);
    oscLayout->addWidget(makeToggle(oscRow, {"osc-out", "OSC", "OSC out", "Send OSC to the host and port"}, false));
    QLineEdit* host = makeField(oscRow, QStringLiteral("osc-host"), QStringLiteral("127.0.0.1"), QStringLiteral("OSC host"));
    host->setMaxLength(kHostCharacters);
    oscLayout->addWidget(host, 1);
    oscLayout->addWidget(makeLabel(oscRow, QStringLiteral(":"), {}, {QStringLiteral("control-label")}));
    QLineEdit* port = makeField(oscRow, QStringLiteral("osc-port"), QStringLiteral("9000"), QStringLiteral("OSC port"));
    // Only ports 1 to 65535 are accepted. QIntValidator still lets empty or partial text stand
    // while typing, as intermediate input.
    port->setValidator(new QIntValidator(1, 65535, port));
    port->setFixedWidth(kPortFieldWidth);
    oscLayout->addWidget(port);
    oscColumn->addWidget(oscRow);
    column->addWidget(osc);
    return block;
}

}  // namespace lido::ui
