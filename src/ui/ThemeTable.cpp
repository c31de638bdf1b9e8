/*
 * Holds the fixed theme table and three linear searches over it. findTheme matches an id,
 * colourVariableIndex matches a variable name, and defaultTheme returns the first entry. Each
 * theme's colour array is read by the index colourVariableIndex returns, so every row must keep
 * kColourVariables order.
 */
#include "ui/ThemeTable.h"

namespace lido::ui {

const std::array<Theme, 6> themeTable = {{
    {"rust", "Rust",
     {"#f0e6d3", "#e4d8c4", "#f0e6d3", "#8b3a2a", "#8b3a2a", "#a85e4e", "#8b3a2a", "#a04030",
      "#f0e6d3", "#efe3cf", "#e0d0b8", "#8b3a2a", "#6b2a1a"}},
    {"obsidian", "Obsidian",
     {"#1a1a1a", "#111111", "#1a1a1a", "#d0d0d0", "#e0e0e0", "#888888", "#ffffff", "#cccccc",
      "#1a1a1a", "#2a2a2a", "#3a3a3a", "#e0e0e0", "#b0b0b0"}},
    {"forest", "Forest",
     {"#e8e4d8", "#dbd6c8", "#e8e4d8", "#3a5a3a", "#2d4a2d", "#5a7a5a", "#3a5a3a", "#4a6a4a",
      "#e8e4d8", "#e0dcc8", "#d0ccb8", "#3a5a3a", "#2a4a2a"}},
    {"cobalt", "Cobalt",
     {"#0d1b2a", "#081420", "#0d1b2a", "#e0e8f0", "#e0e8f0", "#7090b0", "#ffffff", "#c0d0e0",
      "#0d1b2a", "#162a3e", "#1e3650", "#e0e8f0", "#a0b8d0"}},
    {"ember", "Ember",
     {"#2a2a2a", "#1e1e1e", "#2a2a2a", "#e67e22", "#f0a050", "#b07030", "#e67e22", "#f09030",
      "#2a2a2a", "#353535", "#404040", "#e67e22", "#c06a18"}},
    {"bone", "Bone",
     {"#f5f2ed", "#eae5dd", "#f5f2ed", "#3a3a3a", "#2a2a2a", "#7a7a7a", "#3a3a3a", "#555555",
      "#f5f2ed", "#eeebe4", "#e0ddd4", "#3a3a3a", "#2a2a2a"}},
}};

const Theme* findTheme(std::string_view id)
{
    // string_view equality compares characters, not pointers, so a caller's own string finds the
    // entry; no match gives nullptr.
    for (const Theme& theme : themeTable)
        if (id == theme.id)
            return &theme;
    return nullptr;
}

const Theme& defaultTheme()
{
    return themeTable[0];
}

int colourVariableIndex(std::string_view name)
{
    for (std::size_t i = 0; i < kColourVariables.size(); ++i)
        if (name == kColourVariables[i])
            return int(i);
    // -1 marks an unknown name; StyleVariables turns it into an empty or default result instead of
    // indexing with it.
    return -1;
}

}  // namespace lido::ui
