#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace lido::ui {

inline constexpr std::size_t kColourVariableCount = 13;

// The colour variables every theme sets, in the order themes list them.
inline constexpr std::array<const char*, kColourVariableCount> kColourVariables = {
    "--bg",   "--bg-dark",   "--surface",       "--border",    "--text",
    "--text-dim", "--accent", "--accent-light", "--cream",     "--key-white",
    "--key-white-active", "--key-black", "--key-black-active",
};

struct Theme {
    const char* id;
    const char* label;
    std::array<const char*, kColourVariableCount> colours;  // kColourVariables order
};

// The six themes, in the order the theme selector lists them; `rust` first
// is the default.
extern const std::array<Theme, 6> themeTable;

// The theme with that id, or nullptr.
const Theme* findTheme(std::string_view id);
const Theme& defaultTheme();

// Index of a colour variable name ("--accent") in kColourVariables, or -1.
int colourVariableIndex(std::string_view name);

}  // namespace lido::ui
