/*
 * Holds the data the side-panel builders read: option lists, control specs, and toggle and button
 * specs, each a constexpr array in an anonymous namespace, exported at the end as a span or a copy
 * under the names the header declares. The builders name each widget after its spec's id, so an id
 * here is the name other code finds the control by, and changing one renames the widget. The
 * designated initializers follow ControlSpec's field order, and every field they omit keeps its
 * default: step 1, no help, no suffix, options listed from the spec. Order within each array is
 * the order the builders add the entries in.
 */
#include "ui/ControlTables.h"

namespace lido::ui {

namespace {

using Kind = ControlSpec::Kind;

// Each option is value, shown text and an optional tooltip; the value is what the selector holds,
// and expression-mode starts on pitch through its initialValue.
constexpr OptionSpec kExpressionModes[] = {
    {"volume", "Volume", "Lid angle controls how loud the instrument plays"},
    {"pitch", "Pitch", "Lid angle bends the pitch up/down \u2014 like a whammy bar"},
    {"filter", "Filter", "Lid angle sweeps a frequency filter \u2014 creates wah-wah or muffled-to-bright tones"},
    {"harmonics", "Harmonics", "Lid angle reveals overtones \u2014 open lid = pure tone, closed = rich harmonics"},
    {"vibrato", "Vibrato", "Lid angle controls vibrato speed and depth \u2014 wobble effect on pitch"},
    {"chaos", "Chaos", "Lid angle controls random pitch shifts, filter sweeps, and glitchy effects"},
};
// Options without a third field keep a null tooltip, so buildSelector adds them with an empty one.
constexpr OptionSpec kVizModes[] = {{"cymatics", "Cymatics"}, {"waveform", "Waveform"}, {"spectrum", "Spectrum"}};
constexpr OptionSpec kPlateShapes[] = {{"circle", "Circle"}, {"square", "Square"}};
constexpr OptionSpec kSoundVariants[] = {{"synth", "Synthesized"}};
constexpr OptionSpec kAmpModels[] = {
    {"clean", "Clean"}, {"crunch", "Crunch"}, {"overdrive", "Overdrive"}, {"highgain", "High Gain"}, {"fuzz", "Fuzz"},
};
constexpr OptionSpec kChorus[] = {{"off", "Off"}, {"subtle", "Subtle"}, {"deep", "Deep"}};
constexpr OptionSpec kDelay[] = {{"off", "Off"}, {"short", "Short"}, {"long", "Long"}, {"dotted", "Dotted"}};
// song-select gives no initialValue, so by the header's rule it starts on the first entry, Free
// Play.
constexpr OptionSpec kSongs[] = {{"", "Free Play"},
                                 {"twinkle-twinkle", "Twinkle Twinkle Little Star"},
                                 {"mary-had-a-little-lamb", "Mary Had a Little Lamb"},
                                 {"ode-to-joy", "Ode to Joy"},
                                 {"fur-elise", "Für Elise"},
                                 {"seven-nation-army", "Seven Nation Army"},
                                 {"smoke-on-the-water", "Smoke on the Water"},
                                 {"smells-like-teen-spirit", "Smells Like Teen Spirit"},
                                 {"enter-sandman", "Enter Sandman"},
                                 {"sweet-child-o-mine", "Sweet Child O' Mine"},
                                 {"stairway-to-heaven", "Stairway to Heaven"},
                                 {"take-five", "Take Five"},
                                 {"doom-e1m1", "DOOM - E1M1"},
                                 {"phantom-of-the-opera", "Phantom of the Opera"},
                                 {"open-midi-file", "Open MIDI File..."}};
// No initialValue either: INPUT starts on its first entry, keyboard.
constexpr OptionSpec kSongInputModes[] = {{"keyboard", "Keyboard"}, {"lid", "Lid Tilt"}, {"autoplay", "Autoplay"}};
constexpr OptionSpec kPracticeModes[] = {
    {"play", "Play", "The game: the song runs on, every note graded by its timing"},
    {"wait", "Wait", "The song waits at each note or chord until its keys are down; wrong notes are counted"},
};
// Twenty-six tempos from 25% to 150% in steps of 5; each value is the number as text, and
// songTempoControl starts on "100".
constexpr OptionSpec kSongTempos[] = {
    {"25", "25%"},  {"30", "30%"},  {"35", "35%"},  {"40", "40%"},   {"45", "45%"},   {"50", "50%"},
    {"55", "55%"},  {"60", "60%"},  {"65", "65%"},  {"70", "70%"},   {"75", "75%"},   {"80", "80%"},
    {"85", "85%"},  {"90", "90%"},  {"95", "95%"},  {"100", "100%"}, {"105", "105%"}, {"110", "110%"},
    {"115", "115%"}, {"120", "120%"}, {"125", "125%"}, {"130", "130%"}, {"135", "135%"}, {"140", "140%"},
    {"145", "145%"}, {"150", "150%"},
};

// Off comes first, so MIDI OUT starts switched off; only the second entry has a tooltip.
constexpr OptionSpec kMidiOutPorts[] = {
    {"off", "Off"},
    {"virtual", "Lidophone", "A MIDI port of Lidophone's own: connect it to a synth or a DAW's input"},
};
// The sixteen MIDI channels, value and text both the channel number counted from 1.
constexpr OptionSpec kMidiOutChannels[] = {
    {"1", "1"}, {"2", "2"}, {"3", "3"},   {"4", "4"},   {"5", "5"},   {"6", "6"},   {"7", "7"},   {"8", "8"},
    {"9", "9"}, {"10", "10"}, {"11", "11"}, {"12", "12"}, {"13", "13"}, {"14", "14"}, {"15", "15"}, {"16", "16"},
};
// Tooltips only where a choice needs a note: the 7-bit limit of two of them and the bend range.
constexpr OptionSpec kMidiOutControls[] = {
    {"cc1", "CC 1 Modulation"},
    {"cc2", "CC 2 Breath"},
    {"cc11", "CC 11 Expression"},
    {"cc74", "CC 74 Brightness", "A synth's filter cutoff, in most presets; 7 bits only"},
    {"pitchbend", "Pitch Bend", "\u00b1 2 semitones around the middle"},
    {"pressure", "Channel Pressure", "Aftertouch for the whole channel; 7 bits only"},
};

// The left panel top to bottom; entries without a step move by 1. Example: chladni-m is a range
// from 1 to 10 starting at 3, its label row reading "M: " then "3". Section entries carry only a
// label, and the last two selectors take their options from the theme and font tables instead of a
// span.
constexpr ControlSpec kLeft[] = {
    {.kind = Kind::Selector, .id = "expression-mode", .label = "LID CONTROLS", .options = kExpressionModes,
     .initialValue = "pitch",
     .help = "Choose what your MacBook lid angle controls. Tilting the lid changes the selected parameter in "
             "real-time as you play."},
    {.kind = Kind::Selector, .id = "viz-mode", .label = "VIZ MODE", .options = kVizModes,
     .help = "Cymatics: particles settle on vibration nodal lines. Waveform: audio wave shape. Spectrum: "
             "frequency bars."},
    {.kind = Kind::Selector, .id = "plate-shape", .label = "SHAPE", .options = kPlateShapes,
     .help = "Plate shape for cymatics \u2014 circle or square. Different shapes produce different nodal patterns."},
    {.kind = Kind::Section, .label = "CYMATICS"},
    {.kind = Kind::Range, .id = "particle-count", .label = "PARTICLES: ", .minimum = 5000, .maximum = 30000,
     .step = 1000, .initial = 15000},
    {.kind = Kind::Range, .id = "particle-speed", .label = "SPEED: ", .minimum = 2, .maximum = 20, .initial = 8},
    {.kind = Kind::Range, .id = "trail-length", .label = "TRAILS: ", .minimum = 5, .maximum = 50, .initial = 15},
    {.kind = Kind::Range, .id = "chladni-m", .label = "M: ", .minimum = 1, .maximum = 10, .initial = 3,
     .help = "Chladni pattern mode number M \u2014 controls how many nodal lines appear horizontally. Higher = more "
             "complex pattern."},
    {.kind = Kind::Range, .id = "chladni-n", .label = "N: ", .minimum = 1, .maximum = 10, .initial = 5,
     .help = "Chladni pattern mode number N \u2014 controls vertical nodal lines. Different M+N combos create "
             "unique patterns."},
    {.kind = Kind::Section, .label = "DISPLAY"},
    {.kind = Kind::Selector, .id = "theme-select", .label = "THEME", .optionSource = ControlSpec::Options::Themes},
    {.kind = Kind::Selector, .id = "font-select", .label = "FONT", .optionSource = ControlSpec::Options::Fonts},
};

// Only the heading and the port selector form a span; the channel and LID AS selectors are single
// specs, so a builder can place them apart from it.
constexpr ControlSpec kOutput[] = {
    {.kind = Kind::Section, .label = "MIDI & OSC OUT"},
    {.kind = Kind::Selector, .id = "midi-out", .label = "MIDI OUT", .options = kMidiOutPorts,
     .help = "Send what you play, and the lid, to other music programs. Lidophone: a port of its own that a DAW "
             "or synth connects to; or an input of a program or device listed here."},
};
constexpr ControlSpec kOutputChannel = {.kind = Kind::Selector, .id = "midi-out-channel", .label = "CHANNEL",
                                        .options = kMidiOutChannels};
constexpr ControlSpec kOutputControl = {
    .kind = Kind::Selector, .id = "midi-out-control", .label = "LID AS", .options = kMidiOutControls,
    .help = "What the expression is sent as. 14-BIT sends CC 1, 2 and 11 as a pair (coarse, then fine) and the "
            "pitch bend at full resolution."};

constexpr ToggleSpec kOutputSwitches[] = {
    {"midi-out-14bit", "14-BIT", "14-bit expression", "Fine resolution: controller pairs, full pitch bend"},
    {"local-sound", "LOCAL SOUND", "Local sound", "Off: Lidophone plays nothing itself; notes and lid go only out"},
};
constexpr ToggleSpec kNoteSources[] = {
    {"midi-out-keys", "KEYS", "Send notes from the computer keys", "Notes played on the computer keyboard"},
    {"midi-out-screen", "SCREEN", "Send notes from the on-screen keys", "Notes played on the on-screen keys"},
    {"midi-out-midi-in", "MIDI IN", "Send notes from MIDI input", "Notes from MIDI controllers"},
    {"midi-out-looper", "LOOPER", "Send notes from the looper", "Notes the looper replays"},
    {"midi-out-song", "SONG", "Send notes from the song player", "Song notes: autoplay and the notes you hit"},
};

// Three ranges in steps of 5 with a "%" suffix. inst-volume starts at 10, not 0, and 10 plus
// eighteen steps of 5 lands exactly on 100, so the slider reaches both ends.
constexpr ControlSpec kRight[] = {
    {.kind = Kind::Selector, .id = "sound-variant", .label = "SOUND", .options = kSoundVariants},
    {.kind = Kind::Section, .label = "MASTER"},
    {.kind = Kind::Range, .id = "inst-volume", .label = "VOLUME: ", .suffix = "%", .minimum = 10, .maximum = 100,
     .step = 5, .initial = 70},
    {.kind = Kind::Range, .id = "inst-reverb", .label = "REVERB: ", .suffix = "%", .minimum = 0, .maximum = 100,
     .step = 5, .initial = 30},
    {.kind = Kind::Range, .id = "inst-brightness", .label = "BRIGHTNESS: ", .suffix = "%", .minimum = 0,
     .maximum = 100, .step = 5, .initial = 50},
};

// The guitar group's entries; guitarControlIds derives its names from this table, so an id added
// here is listed there without more code. amp-drive starts at 0.
constexpr ControlSpec kGuitar[] = {
    {.kind = Kind::Section, .label = "AMP"},
    {.kind = Kind::Selector, .id = "amp-type", .label = "AMP MODEL", .options = kAmpModels},
    {.kind = Kind::Range, .id = "amp-drive", .label = "DRIVE: ", .suffix = "%", .minimum = 0, .maximum = 100,
     .step = 5, .initial = 0},
    {.kind = Kind::Range, .id = "amp-tone", .label = "TONE: ", .suffix = "%", .minimum = 0, .maximum = 100,
     .step = 5, .initial = 60},
    {.kind = Kind::Section, .label = "FX"},
    {.kind = Kind::Selector, .id = "fx-chorus", .label = "CHORUS", .options = kChorus},
    {.kind = Kind::Selector, .id = "fx-delay", .label = "DELAY", .options = kDelay},
};

// What follows the guitar group's place in the right panel: the PLAY ALONG heading and the song
// selector.
constexpr ControlSpec kPlayAlong[] = {
    {.kind = Kind::Section, .label = "PLAY ALONG"},
    {.kind = Kind::Selector, .id = "song-select", .label = "SONG", .options = kSongs},
};

// Each line becomes one fixed-height label in the motion-hint block.
constexpr const char* kMotionHint[] = {
    "SPACE = SUSTAIN / SHIFT+F = FULLSCREEN",
    "MOUSE Y = EXPRESSION FALLBACK",
    "LID SENSOR NEEDS LOCAL BRIDGE",
};

// Pairs of instrument key and button text, in button order.
constexpr InstrumentButtonSpec kInstruments[] = {
    {"harmonium", "[ HARMONIUM ]"}, {"guitar", "GUITAR"}, {"piano", "PIANO"}, {"sitar", "SITAR"}, {"drums", "DRUMS"},
};

// Key, label and tooltip for each of the six preset buttons.
constexpr PresetButtonSpec kPresets[] = {
    {"drone", "DRONE", "Harmonium + Vibrato + Cymatics \u2014 Deep meditative drone"},
    {"raga", "RAGA", "Sitar + Pitch + Cymatics \u2014 Classical Indian meend"},
    {"glitch", "GLITCH", "Drums + Chaos + Spectrum \u2014 Break everything"},
    {"nocturne", "NOCTURNE", "Piano + Filter + Waveform \u2014 Moonlight tone sweep"},
    {"shred", "SHRED", "Guitar + Harmonics + Spectrum \u2014 Bright to dark"},
    {"meditation", "MEDITATION", "Harmonium + Harmonics + Cymatics \u2014 Reveal overtones"},
};

// Id and text of each transport button, in table order.
constexpr ButtonSpec kTransport[] = {
    {"rec-btn", "REC"}, {"stop-btn", "STOP"}, {"play-btn", "PLAY"}, {"clear-btn", "CLEAR"}, {"export-btn", "EXPORT"},
};

}  // namespace

// These definitions sit outside the anonymous namespace and the header declares them extern, so
// they have external linkage even though a namespace-scope const would otherwise be internal. Each
// span refers to a static array, so it stays valid for the whole run.
const std::span<const ControlSpec> leftPanelControls = kLeft;
const std::span<const ControlSpec> rightPanelControls = kRight;
const std::span<const ControlSpec> outputControls = kOutput;
// Copies of the constexpr single specs above.
const ControlSpec outputChannelControl = kOutputChannel;
const ControlSpec outputControlControl = kOutputControl;
const std::span<const ToggleSpec> outputSwitches = kOutputSwitches;
const std::span<const ToggleSpec> noteSourceSwitches = kNoteSources;
const std::span<const ControlSpec> guitarControls = kGuitar;
const std::span<const ControlSpec> playAlongControls = kPlayAlong;
// No options span: with the default Listed source the selector starts with no options.
const ControlSpec songTrackControl = {.kind = Kind::Selector, .id = "song-track", .label = "TRACK"};
const ControlSpec practiceModeControl = {
    .kind = Kind::Selector, .id = "practice-mode", .label = "MODE", .options = kPracticeModes, .initialValue = "play"};
const ControlSpec songTempoControl = {
    .kind = Kind::Selector, .id = "song-tempo", .label = "TEMPO", .options = kSongTempos, .initialValue = "100"};
// A range spec that buildSongControls lays out by hand, label, value, "%" and slider on one line,
// running from 0 to 100 in steps of 5 and starting at 70.
const ControlSpec accompanimentVolumeControl = {.kind = Kind::Range, .id = "accompaniment-volume",
                                                .label = "ACCOMPANIMENT: ", .suffix = "%", .minimum = 0,
                                                .maximum = 100, .step = 5, .initial = 70};

const ControlSpec songInputModeControl = {
    .kind = Kind::Selector, .id = "song-input-mode", .label = "INPUT", .options = kSongInputModes};
const std::span<const char* const> motionHintLines = kMotionHint;
const std::span<const InstrumentButtonSpec> instrumentButtons = kInstruments;
const std::span<const PresetButtonSpec> presetButtons = kPresets;
const std::span<const ButtonSpec> transportButtons = kTransport;

}  // namespace lido::ui
