#include "audio/SoundFontLocation.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

namespace lido {

namespace {

// Where the packages of Debian and Ubuntu, Fedora, Arch and openSUSE put it,
// relative to a data folder.
constexpr const char* kCandidates[] = {
    "sounds/sf2/FluidR3_GM.sf2",  "soundfonts/FluidR3_GM.sf2", "sounds/sf2/default-GM.sf2",
    "soundfonts/default.sf2",     "sounds/sf3/default-GM.sf3", "soundfonts/FluidR3_GM.sf3",
    "sounds/sf3/FluidR3_GM.sf3",
};

std::vector<std::string> dataFolders() {
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::vector<std::string> out;
    std::stringstream in(list);
    for (std::string dir; std::getline(in, dir, ':');)
        if (!dir.empty()) out.push_back(dir);
    // The system folder is searched even when the variable leaves it out.
    out.push_back("/usr/share");
    return out;
}

}  // namespace

std::string defaultSoundFontPath() {
    std::error_code ec;
    for (const std::string& dir : dataFolders())
        for (const char* candidate : kCandidates) {
            const std::filesystem::path path = std::filesystem::path(dir) / candidate;
            if (std::filesystem::is_regular_file(path, ec)) return path.string();
        }
    return "/usr/share/sounds/sf2/FluidR3_GM.sf2";
}

}  // namespace lido
