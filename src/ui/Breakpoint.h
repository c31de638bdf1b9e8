#pragma once

namespace lido::ui {

// The window widths at which the screen's layout changes.
enum class Breakpoint {
    Wide,    // more than 900 px
    Medium,  // 900 px or less: the three panels stack
    Narrow,  // 480 px or less: smaller keys and type as well
};

Breakpoint breakpointForWidth(int windowWidth);

// Sizes of the on-screen keys; a black key overlaps each neighbour by
// `overlap` (half its width).
struct KeyMetrics {
    int whiteWidth;
    int whiteHeight;
    int blackWidth;
    int blackHeight;
    int overlap;
};

// The keys shorten while the note highway is shown above them.
KeyMetrics keyMetrics(Breakpoint breakpoint, bool highwayShown);

}  // namespace lido::ui
