#pragma once

#include <span>

namespace lido::ui {

struct OptionSpec {
    const char* value;
    const char* text;
    const char* tooltip = nullptr;
};

// One entry of a side panel, top to bottom: a selector or a range in its
// labelled group, or a section heading.
struct ControlSpec {
    enum class Kind { Selector, Range, Section };
    // Where a selector's options come from.
    enum class Options { Listed, Themes, Fonts };

    Kind kind;
    const char* id = nullptr;      // none for a section heading
    const char* label = nullptr;   // a range's label is followed by its value
    const char* suffix = nullptr;  // after a range's value ("%")
    std::span<const OptionSpec> options = {};
    Options optionSource = Options::Listed;
    const char* initialValue = nullptr;  // a selector's; nullptr: the first option
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int initial = 0;
    const char* help = nullptr;
};

// The left panel `controls` (before its hint block) and the right panel's
// parts: its controls down to the guitar group, the guitar group's own
// entries, and what follows the group before `song-controls`.
extern const std::span<const ControlSpec> leftPanelControls;
extern const std::span<const ControlSpec> rightPanelControls;
extern const std::span<const ControlSpec> guitarControls;
extern const std::span<const ControlSpec> playAlongControls;
extern const ControlSpec songInputModeControl;
// The melody track of an imported song; shown only while one is chosen.
extern const ControlSpec songTrackControl;
// The practice tools beside INPUT: MODE and TEMPO; the level of an imported
// song's other parts.
extern const ControlSpec practiceModeControl;
extern const ControlSpec songTempoControl;
extern const ControlSpec accompanimentVolumeControl;

// A button that stays on or off: id, text, spoken name and tooltip.
struct ToggleSpec {
    const char* id;
    const char* text;
    const char* name;
    const char* tooltip;
};

// MIDI and OSC out, in the left panel above the MIDI input state: the
// section and the port selector, the channel and what the expression is
// sent as (side by side), the switches (14-bit, local sound) and the note
// sources, each on by default but 14-bit.
extern const std::span<const ControlSpec> outputControls;
extern const ControlSpec outputChannelControl;
extern const ControlSpec outputControlControl;
extern const std::span<const ToggleSpec> outputSwitches;
extern const std::span<const ToggleSpec> noteSourceSwitches;

// The three lines of the left panel's foot, `motion-hint`.
extern const std::span<const char* const> motionHintLines;

// The five instrument buttons: data-instrument and text at load.
struct InstrumentButtonSpec {
    const char* instrument;
    const char* text;
};
extern const std::span<const InstrumentButtonSpec> instrumentButtons;

// The six preset buttons: data-preset, label and tooltip.
struct PresetButtonSpec {
    const char* preset;
    const char* label;
    const char* tooltip;
};
extern const std::span<const PresetButtonSpec> presetButtons;

// The transport row's buttons: id and text.
struct ButtonSpec {
    const char* id;
    const char* text;
};
extern const std::span<const ButtonSpec> transportButtons;

}  // namespace lido::ui
