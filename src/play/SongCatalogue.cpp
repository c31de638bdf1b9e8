/*
 * Builds the fixed table of built-in songs from compact chart strings and small generators, and
 * looks songs up by id. parseChart turns semicolon-separated "time note duration" triples into
 * note events. The helpers shift a parsed block by beat offsets or lay out evenly spaced notes,
 * and song() packs each chart with its settings into a Song. songCatalogue builds the table once
 * on first use, and findSong scans it, so every pointer it returns points into that one static
 * table.
 */
#include "play/SongCatalogue.h"

#include <charconv>
#include <initializer_list>
#include <string_view>

namespace lido::play {

namespace {

// The next word of `text` after `pos` (words are separated by blanks),
// moving `pos` past it; empty at the end.
std::string_view nextWord(std::string_view text, size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n')) ++pos;
    // Here pos is at a word's first character or at the end. Only spaces and newlines divide
    // words, so a tab stays inside a word and makes a number unreadable.
    const size_t start = pos;
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\n') ++pos;
    return text.substr(start, pos - start);
}

// A number written with a dot, whatever the process's locale says.
bool readNumber(std::string_view word, double& value) {
    // std::from_chars ignores the locale, takes no leading blank or plus sign, and fails on an
    // empty word. The end check rejects trailing text, so "1.5x" is not read as 1.5.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

}  // namespace

std::vector<NoteEvent> parseChart(const char* text) {
    std::vector<NoteEvent> notes;
    std::string_view rest(text);
    while (!rest.empty()) {
        // Each entry runs up to the next semicolon. The last entry has none, and substr takes npos
        // as "to the end".
        const size_t semicolon = rest.find(';');
        const std::string_view entry = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        size_t pos = 0;
        const std::string_view time = nextWord(entry, pos);
        const std::string_view note = nextWord(entry, pos);
        const std::string_view duration = nextWord(entry, pos);
        NoteEvent n;
        // An entry is dropped if it is empty (a trailing semicolon leaves one), is missing a field
        // or has an unreadable number. Words after the third are ignored: "5 C4" yields nothing,
        // while "5 C4 1 x" yields C4 at beat 5 for one beat. Notes keep the order written, since
        // nothing is sorted here.
        if (note.empty() || !readNumber(time, n.time) || !readNumber(duration, n.duration)) continue;
        n.note = std::string(note);
        notes.push_back(std::move(n));
    }
    return notes;
}

std::vector<NoteEvent> repeatedPhrase(double offset) {
    // Parsed once, on the first call, then copied for every caller. The last note, B3 at beat 10
    // for 3 beats, ends at 13.
    static const std::vector<NoteEvent> phrase =
        parseChart("0 E4 1.5; 1.5 E4 0.75; 2.25 G4 0.75; 3 E4 1; 4 D4 1; 5 C4 4; 10 B3 3");
    std::vector<NoteEvent> notes = phrase;
    for (NoteEvent& n : notes) n.time += offset;
    return notes;
}

namespace {

std::vector<NoteEvent> sevenNationArmy() {
    std::vector<NoteEvent> notes;
    // Offsets 14 beats apart leave one beat of rest after each 13-beat phrase. The last repeat
    // runs from 42 to 55.
    for (double offset : {0.0, 14.0, 28.0, 42.0}) {
        const auto phrase = repeatedPhrase(offset);
        notes.insert(notes.end(), phrase.begin(), phrase.end());
    }
    return notes;
}

// A block of notes played again at each offset; `take` limits how many of
// its notes the last repeat plays.
std::vector<NoteEvent> repeated(const std::vector<NoteEvent>& block, std::initializer_list<double> offsets) {
    // Each offset is applied to the whole block in the order given. The result is in time order
    // only if the block is, and each offset clears the previous repeat's end.
    std::vector<NoteEvent> notes;
    for (double offset : offsets)
        for (NoteEvent n : block) {
            n.time += offset;
            notes.push_back(n);
        }
    return notes;
}

std::vector<NoteEvent> smokeOnTheWater() {
    // The block's last G3 (beat 15, 3.5 beats) stops at 18.5, so the repeat at 20 follows a rest
    // of a beat and a half.
    return repeated(parseChart("0 G3 1; 1 A#3 1; 2 C4 1.5; 4 G3 1; 5 A#3 1; 6 C#4 0.5; 6.5 C4 2; "
                               "10 G3 1; 11 A#3 1; 12 C4 1.5; 14 A#3 1; 15 G3 3.5"),
                    {0, 20});
}

std::vector<NoteEvent> smellsLikeTeenSpirit() {
    const auto block = parseChart(
        "0 F3 0.75; 0.75 F3 0.25; 1 F3 0.5; 1.5 F3 0.5; 2 A#3 0.75; 2.75 A#3 0.25; 3 A#3 0.5; 3.5 A#3 1; "
        "5 G#3 0.75; 5.75 G#3 0.25; 6 G#3 0.5; 6.5 G#3 0.5; 7.5 C#4 0.75; 8.25 C#4 0.25; 8.5 C#4 0.5; 9 C#4 1");
    // The block's last note, C#4 at 9 for a beat, ends at 10, so the repeats at 0, 10 and 20 run
    // back to back.
    std::vector<NoteEvent> notes = repeated(block, {0, 10, 20});
    // A shortened fourth repeat at 30 plays only the block's first 13 notes, so the block must
    // keep at least that many. The thirteenth, C#4 at 7.5, is held 1.5 beats instead of 0.75,
    // ending the song at 30 + 7.5 + 1.5 = 39.
    for (size_t i = 0; i < 13; ++i) {
        NoteEvent n = block[i];
        n.time += 30;
        if (i == 12) n.duration = 1.5;
        notes.push_back(n);
    }
    return notes;
}

std::vector<NoteEvent> doomE1m1() {
    // The E riff, the same riff on A, the E riff again with a rising close:
    // two quarter-beat strokes of the root before each of four tops, then two
    // more and a close of two notes.
    auto riff = [](double at, const char* root, std::initializer_list<const char*> tops, const char* closeA,
                   const char* closeB) {
        std::vector<NoteEvent> notes;
        // Each top group takes a beat and a half, so the four groups fill beats 0 to 6 of the riff
        // and the close fills 6 to 8. Every riff is 16 notes over 8 beats, which is why riffs at
        // 0, 8 and 16 meet with no gap.
        double t = at;
        for (const char* top : tops) {
            notes.push_back({t, root, 0.25});
            notes.push_back({t + 0.25, root, 0.25});
            notes.push_back({t + 0.5, top, 1});
            t += 1.5;
        }
        notes.push_back({at + 6, root, 0.25});
        notes.push_back({at + 6.25, root, 0.25});
        notes.push_back({at + 6.5, closeA, 0.5});
        notes.push_back({at + 7, closeB, 1});
        return notes;
    };
    std::vector<NoteEvent> notes = riff(0, "E3", {"E4", "D4", "C4", "A#3"}, "B3", "C4");
    const auto onA = riff(8, "A3", {"D4", "C4", "G3", "F3"}, "F#3", "G3");
    notes.insert(notes.end(), onA.begin(), onA.end());
    auto last = riff(16, "E3", {"E4", "D4", "C4", "A#3"}, "B3", "C4");
    // The final close is changed: its last note at 23 is cut to half a beat, and a D#4 at 23.5 for
    // a beat is added, so the chart ends at 24.5.
    last.back().duration = 0.5;
    last.push_back({23.5, "D#4", 1});
    notes.insert(notes.end(), last.begin(), last.end());
    return notes;
}

std::vector<NoteEvent> sweetChildOMine() {
    std::vector<NoteEvent> notes;
    double t = 0;
    // There are four groups of eight half-beat notes, each opening on its own root followed by the
    // same seven notes. t carries on across groups, giving 32 notes over 16 beats.
    for (const char* root : {"D4", "D4", "E4", "C#4"})
        for (const char* note : {root, "A4", "F#4", "E4", "A4", "F#4", "E4", "F#4"}) {
            notes.push_back({t, note, 0.5});
            t += 0.5;
        }
    return notes;
}

std::vector<NoteEvent> evenLine(const char* names, double lastDuration) {
    std::vector<NoteEvent> notes;
    const std::string_view text(names);
    size_t pos = 0;
    double t = 0;
    // Repeated blanks are skipped like single ones, so the double spaces that group a line add no
    // rest. Every word is the next half beat.
    for (std::string_view note = nextWord(text, pos); !note.empty(); note = nextWord(text, pos)) {
        notes.push_back({t, std::string(note), 0.5});
        t += 0.5;
    }
    // Only the last note gets lastDuration. An empty list of names yields no notes, so back() is
    // never reached on an empty vector.
    if (!notes.empty()) notes.back().duration = lastDuration;
    return notes;
}

Song song(const char* id, const char* name, const char* artist, double bpm, const char* instrument,
          const char* mode, const char* difficulty, std::vector<NoteEvent> notes, const char* amp = "",
          const char* chorus = "", const char* delay = "") {
    // The argument order differs from Song's: here notes come after difficulty, but in Song they
    // follow the three effect names. amp, chorus and delay default to empty strings, and the last
    // two fields are left empty and null.
    return Song{id, name, artist, bpm, instrument, mode, difficulty, amp, chorus, delay, std::move(notes), {}, nullptr};
}

}  // namespace

std::vector<Song> buildSongCatalogue() {
    // Catalogue order is the order pushed here. findSong returns the first exact id match, so a
    // repeated id would hide every later song with it.
    std::vector<Song> songs;
    songs.push_back(song("seven-nation-army", "Seven Nation Army", "The White Stripes", 124, "guitar", "filter",
                         "EASY", sevenNationArmy(), "crunch", "off", "off"));
    songs.push_back(song("smoke-on-the-water", "Smoke on the Water", "Deep Purple", 112, "guitar", "harmonics",
                         "EASY", smokeOnTheWater(), "overdrive", "off", "off"));
    songs.push_back(song("ode-to-joy", "Ode to Joy", "Ludwig van Beethoven", 108, "harmonium", "harmonics", "EASY",
                         parseChart("0 E4 1; 1 E4 1; 2 F4 1; 3 G4 1; 4 G4 1; 5 F4 1; 6 E4 1; 7 D4 1; 8 C4 1; "
                                    "9 C4 1; 10 D4 1; 11 E4 1; 12 E4 1.5; 13.5 D4 0.5; 14 D4 2; 16 E4 1; 17 E4 1; "
                                    "18 F4 1; 19 G4 1; 20 G4 1; 21 F4 1; 22 E4 1; 23 D4 1; 24 C4 1; 25 C4 1; "
                                    "26 D4 1; 27 E4 1; 28 D4 1.5; 29.5 C4 0.5; 30 C4 2")));
    songs.push_back(song("fur-elise", "Für Elise", "Ludwig van Beethoven", 70, "piano", "filter", "MEDIUM",
                         parseChart("0 E4 0.5; 0.5 D#4 0.5; 1 E4 0.5; 1.5 D#4 0.5; 2 E4 0.5; 2.5 B3 0.5; "
                                    "3 D4 0.5; 3.5 C4 0.5; 4 A3 1; 5.5 C3 0.5; 6 E3 0.5; 6.5 A3 0.5; 7 B3 1; "
                                    "8.5 E3 0.5; 9 G#3 0.5; 9.5 B3 0.5; 10 C4 1; 11.5 E4 0.5; 12 D#4 0.5; "
                                    "12.5 E4 0.5; 13 D#4 0.5; 13.5 E4 0.5; 14 B3 0.5; 14.5 D4 0.5; 15 C4 0.5; "
                                    "15.5 A3 1")));
    songs.push_back(song(
        "phantom-of-the-opera", "Phantom of the Opera", "Andrew Lloyd Webber", 140, "harmonium", "vibrato", "MEDIUM",
        parseChart("0 A4 0.5; 0.5 G#4 0.5; 1 G4 0.5; 1.5 F#4 0.5; 2 G4 2; "
                   "4 G4 0.5; 4.5 F#4 0.5; 5 F4 0.5; 5.5 E4 0.5; 6 F4 2; "
                   "8 D4 0.25; 8.25 E4 0.25; 8.5 F4 0.25; 8.75 G4 0.25; 9 A4 0.25; 9.25 G4 0.25; 9.5 F4 0.25; "
                   "9.75 E4 0.25; 10 D4 1; 11 D3 1.5; 11 A3 1.5; 11 D4 1.5; 13 D3 1; 13 C5 1; "
                   "14 A4 0.5; 14.5 A4 0.5; 15 G4 0.5; 15.5 F4 0.5; 16 E4 0.5; 16.5 F4 0.5; 17 G4 1; "
                   "18 A4 0.5; 18.5 C5 0.5; 19 A4 0.5; 19.5 G4 0.5; 20 F4 0.5; 20.5 E4 0.5; 21 D4 1; "
                   "22 A4 0.25; 22.25 G#4 0.25; 22.5 G4 0.25; 22.75 F#4 0.25; 23 F4 0.25; 23.25 E4 0.25; "
                   "23.5 D4 0.5; 24 A3 0.5; 24.5 D4 0.5; 25 F4 0.5; 25.5 A4 0.5; 26 D4 3")));
    songs.push_back(song("doom-e1m1", "At Doom's Gate (E1M1)", "Bobby Prince / DOOM", 166, "guitar", "chaos", "HARD",
                         doomE1m1(), "highgain", "off", "short"));
    songs.push_back(song("smells-like-teen-spirit", "Smells Like Teen Spirit", "Nirvana", 117, "guitar", "filter",
                         "MEDIUM", smellsLikeTeenSpirit(), "overdrive", "subtle", "off"));
    songs.push_back(song("twinkle-twinkle", "Twinkle Twinkle Little Star", "Traditional", 100, "piano", "pitch", "EASY",
                         parseChart("0 C4 1; 1 C4 1; 2 G4 1; 3 G4 1; 4 A4 1; 5 A4 1; 6 G4 2; 8 F4 1; 9 F4 1; "
                                    "10 E4 1; 11 E4 1; 12 D4 1; 13 D4 1; 14 C4 2; 16 G4 1; 17 G4 1; 18 F4 1; "
                                    "19 F4 1; 20 E4 1; 21 E4 1; 22 D4 2; 24 G4 1; 25 G4 1; 26 F4 1; 27 F4 1; "
                                    "28 E4 1; 29 E4 1; 30 D4 2; 32 C4 1; 33 C4 1; 34 G4 1; 35 G4 1; 36 A4 1; "
                                    "37 A4 1; 38 G4 2; 40 F4 1; 41 F4 1; 42 E4 1; 43 E4 1; 44 D4 1; 45 D4 1; "
                                    "46 C4 2")));
    songs.push_back(song("mary-had-a-little-lamb", "Mary Had a Little Lamb", "Traditional", 110, "piano", "volume",
                         "EASY",
                         parseChart("0 E4 1; 1 D4 1; 2 C4 1; 3 D4 1; 4 E4 1; 5 E4 1; 6 E4 2; 8 D4 1; 9 D4 1; "
                                    "10 D4 2; 12 E4 1; 13 G4 1; 14 G4 2; 16 E4 1; 17 D4 1; 18 C4 1; 19 D4 1; "
                                    "20 E4 1; 21 E4 1; 22 E4 1; 23 E4 1; 24 D4 1; 25 D4 1; 26 E4 1; 27 D4 1; "
                                    "28 C4 2")));
    songs.push_back(song("take-five", "Take Five", "The Dave Brubeck Quartet", 174, "piano", "filter", "HARD",
                         parseChart("0 G#4 1.5; 1.5 C#4 0.5; 2 D#4 0.5; 2.5 E4 0.5; 3 F#4 0.5; 3.5 G#4 1.5; "
                                    "5 G#4 1.5; 6.5 C#4 0.5; 7 D#4 0.5; 7.5 E4 0.5; 8 F#4 0.5; 8.5 G#4 1.5; "
                                    "10 C#5 1; 11 A#4 0.5; 11.5 G#4 0.5; 12 F#4 1; 13 G#4 0.5; 13.5 A#4 0.5; "
                                    "14 C#5 1.5; 15.5 A#4 0.5; 16 G#4 0.5; 16.5 F#4 0.5; 17 E4 1; 18 F#4 0.5; "
                                    "18.5 G#4 0.5; 19 A#4 1; 20 G#4 1.5; 21.5 C#4 0.5; 22 D#4 0.5; 22.5 E4 0.5; "
                                    "23 F#4 0.5; 23.5 G#4 1.5; 25 F#4 0.5; 25.5 E4 0.5; 26 D#4 1; 27 E4 0.5; "
                                    "27.5 D#4 0.5; 28 C#4 1; 29.5 C#4 2.5")));
    songs.push_back(song("enter-sandman", "Enter Sandman (Main Riff)", "Metallica", 123, "guitar", "chaos", "MEDIUM",
                         parseChart("0 E3 0.5; 0.5 E4 0.5; 1 G4 0.5; 1.5 B4 0.5; 2 A#4 0.5; 2.5 E4 0.5; 3 A4 0.5; "
                                    "3.5 E4 0.5; "
                                    "4 E3 0.5; 4.75 E3 0.25; 5 B3 0.5; 5.5 A#3 0.5; 6 E3 1.5; "
                                    "8 E3 0.5; 8.75 E3 0.25; 9 B3 0.5; 9.5 A#3 0.5; 10 E3 1.5; "
                                    "12 E3 0.5; 12.75 E3 0.25; 13 B3 0.5; 13.5 A#3 0.5; 14 E3 1.5; "
                                    "16 E3 0.5; 16.75 E3 0.25; 17 B3 0.5; 17.5 A#3 0.5; 18 E3 1.5; "
                                    "20 E3 0.5; 20.75 E3 0.25; 21 B3 0.5; 21.5 A#3 0.5; 22 E3 0.5; 23 B3 2"),
                         "highgain", "off", "off"));
    songs.push_back(song("sweet-child-o-mine", "Sweet Child O' Mine (Intro)", "Guns N' Roses", 128, "guitar",
                         "harmonics", "MEDIUM", sweetChildOMine(), "crunch", "subtle", "short"));
    songs.push_back(song("stairway-to-heaven", "Stairway to Heaven (Intro)", "Led Zeppelin", 72, "guitar", "filter",
                         "MEDIUM",
                         evenLine("A3 C4 E4 A4 B4 E4 C4 B4  G#3 E4 C4 C5 F#4 D4 A3 F#4  "
                                  "G3 C4 E4 C4 C5 E4 C4 A3  F#3 D4 A3 F#4 E4 C4 A3 C4  F3 A3 C4 E4 B4 A4",
                                  1.5),
                         "clean", "off", "off"));
    return songs;
}

const std::vector<Song>& songCatalogue() {
    // A function-local static is initialised once, even across threads, and kept until program
    // exit. The returned reference and every pointer from findSong therefore stay valid.
    static const std::vector<Song> songs = buildSongCatalogue();
    return songs;
}

const Song* findSong(const std::string& id) {
    // The empty id returns at once. Any other id is found by a linear scan of the table.
    if (id.empty()) return nullptr;
    for (const Song& s : songCatalogue())
        if (s.id == id) return &s;
    return nullptr;
}

}  // namespace lido::play
