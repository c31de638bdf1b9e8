#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace lido {

// The values kept between runs, as text, under their own keys; nothing
// else is stored. Writes are flushed at once so a crash loses no choice.
class StoredSettings {
public:
    static constexpr const char* kThemeKey = "lidophone-theme";
    static constexpr const char* kFontKey = "lidophone-font";
    static constexpr const char* kTutorialDoneKey = "lidophone-tutorial-done";
    static constexpr const char* kExportFormatKey = "lidophone-export-format";
    // No stored value is read past this many characters. A longer one reads
    // as its first kLongestValue characters: longer than any theme id or
    // font option, so it matches none, and cheap to apply.
    static constexpr int kLongestValue = 1024;
    static constexpr const char* kSoundFontKey = "lidophone-soundfont";
    // MIDI and OSC out (each value checked where it is read).
    static constexpr const char* kMidiOutKey = "lidophone-midi-out";
    static constexpr const char* kMidiOutChannelKey = "lidophone-midi-out-channel";
    static constexpr const char* kMidiOutControlKey = "lidophone-midi-out-control";
    static constexpr const char* kMidiOut14BitKey = "lidophone-midi-out-14bit";
    static constexpr const char* kMidiOutSourcesOffKey = "lidophone-midi-out-sources-off";
    static constexpr const char* kLocalSoundKey = "lidophone-local-sound";
    static constexpr const char* kOscOutKey = "lidophone-osc-out";
    static constexpr const char* kOscHostKey = "lidophone-osc-host";
    static constexpr const char* kOscPortKey = "lidophone-osc-port";

    // The user's settings store of the platform.
    StoredSettings();
    // An INI file at that path (tests use a temporary one).
    explicit StoredSettings(const QString& iniPath);
    ~StoredSettings();
    StoredSettings(const StoredSettings&) = delete;
    StoredSettings& operator=(const StoredSettings&) = delete;

    // Empty when nothing is stored.
    QString theme() const;
    void setTheme(const QString& id);
    QString font() const;
    void setFont(const QString& fontList);

    // The SoundFont file the user chose for the sampled variants.
    QString soundFont() const;
    void setSoundFont(const QString& path);

    // Seen when a non-empty value is stored.
    bool tutorialDone() const;
    void setTutorialDone();
    void clearTutorialDone();

    // The file of best scores: in the user's data folder
    // (~/.local/share/lidophone/best-scores.json), or beside the INI file.
    const QString& bestScoresPath() const { return m_bestScoresPath; }

    // The audio export's file format id ("webm", "flac", "wav"); empty when none is stored.
    QString exportFormat() const { return text(kExportFormatKey); }
    void setExportFormat(const QString& id) { write(kExportFormatKey, id); }

    // One of the keys above, as stored; empty when nothing is.
    QString stored(const char* key) const { return text(key); }
    void store(const char* key, const QString& value) { write(key, value); }

private:
    QString text(const char* key) const;
    void write(const char* key, const QString& value);

    std::unique_ptr<QSettings> m_settings;
    QString m_bestScoresPath;
};

}  // namespace lido
