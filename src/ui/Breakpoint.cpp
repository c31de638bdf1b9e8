/*
 * Picks the layout breakpoint from the window width, then the key sizes for that breakpoint,
 * shortened while the note highway is shown.
 */
#include "ui/Breakpoint.h"

namespace lido::ui {

namespace {

// Indexed by the Breakpoint value, so the rows must stay in the enum's order: Wide, Medium,
// Narrow.
constexpr KeyMetrics kKeys[] = {
    {42, 110, 28, 72, 14},  // Wide
    {32, 100, 22, 65, 11},  // Medium
    {26, 85, 18, 55, 9},    // Narrow
};
constexpr int kWhiteHeightUnderHighway = 70;
constexpr int kBlackHeightUnderHighway = 46;

}  // namespace

Breakpoint breakpointForWidth(int windowWidth)
{
    if (windowWidth <= 480)
        return Breakpoint::Narrow;
    if (windowWidth <= 900)
        return Breakpoint::Medium;
    return Breakpoint::Wide;
}

KeyMetrics keyMetrics(Breakpoint breakpoint, bool highwayShown)
{
    // Under the highway only the heights change; widths and overlap keep the breakpoint's values.
    KeyMetrics metrics = kKeys[int(breakpoint)];
    if (highwayShown) {
        metrics.whiteHeight = kWhiteHeightUnderHighway;
        metrics.blackHeight = kBlackHeightUnderHighway;
    }
    return metrics;
}

}  // namespace lido::ui
