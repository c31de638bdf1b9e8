/*
 * Wraps one QSettings store, either the platform's native user settings or an INI file, and keeps
 * the best-scores path that goes with it. Every read passes through text, which caps each value at
 * kLongestValue characters. Every write passes through write, which syncs at once and only warns
 * when saving fails.
 */
#include "app/StoredSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace lido {

StoredSettings::StoredSettings()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("lidophone"), QStringLiteral("lidophone"))),
      m_bestScoresPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       QStringLiteral("/lidophone/best-scores.json"))
{
}

StoredSettings::StoredSettings(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)),
      m_bestScoresPath(QFileInfo(iniPath).absolutePath() + QStringLiteral("/best-scores.json"))
{
}

StoredSettings::~StoredSettings() = default;

QString StoredSettings::theme() const { return text(kThemeKey); }
void StoredSettings::setTheme(const QString& id) { write(kThemeKey, id); }
QString StoredSettings::font() const { return text(kFontKey); }
void StoredSettings::setFont(const QString& fontList) { write(kFontKey, fontList); }

QString StoredSettings::soundFont() const { return text(kSoundFontKey); }
void StoredSettings::setSoundFont(const QString& path) { write(kSoundFontKey, path); }

// Any non-empty stored value counts as done, not only "1".
bool StoredSettings::tutorialDone() const { return !text(kTutorialDoneKey).isEmpty(); }
void StoredSettings::setTutorialDone() { write(kTutorialDoneKey, QStringLiteral("1")); }

// Removes the key instead of storing an empty value, and syncs just as write does.
void StoredSettings::clearTutorialDone()
{
    m_settings->remove(QLatin1String(kTutorialDoneKey));
    m_settings->sync();
}

QString StoredSettings::text(const char* key) const
{
    const QString text = m_settings->value(QLatin1String(key)).toString();
    // A value of 2000 characters reads as its first 1024.
    return text.size() > kLongestValue ? text.left(kLongestValue) : text;
}

void StoredSettings::write(const char* key, const QString& value)
{
    m_settings->setValue(QLatin1String(key), value);
    m_settings->sync();
    // A failed save is only logged; the setter still returns normally.
    if (m_settings->status() != QSettings::NoError)
        qWarning("settings: could not save %s", key);
}

}  // namespace lido
