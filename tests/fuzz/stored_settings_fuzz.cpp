// The settings file as read at start-up: any bytes as the INI file, then the
// three values and what the theme and font restore makes of them.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/StoredSettings.h"
#include "ui/FontTable.h"
#include "ui/ThemeTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new name each time: Qt keeps recently read settings files cached.
    static unsigned serial = 0;
    const std::string path = "/tmp/lido-settings-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".ini";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        const lido::StoredSettings stored(QString::fromStdString(path));
        const QString theme = stored.theme();
        const QString font = stored.font();
        stored.tutorialDone();
        if (theme.size() > lido::StoredSettings::kLongestValue || font.size() > lido::StoredSettings::kLongestValue)
            std::abort();
        lido::ui::findTheme(theme.toStdString());
        const QStringList families = lido::ui::parseFontFamilyList(font);
        if (families.size() > lido::ui::kMostFontFamilies) std::abort();
        for (const QString& family : families)
            if (family.isEmpty() || family.size() > lido::ui::kLongestFamilyName) std::abort();
        lido::ui::styleSheetFontFamily(families);
    }
    ::unlink(path.c_str());
    return 0;
}
