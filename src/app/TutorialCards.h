#pragma once

#include <array>

namespace lido {

struct TutorialCard {
    const char* title;  // UTF-8
    const char* body;   // UTF-8
};

// The cards of the tutorial, in the order they are shown.
extern const std::array<TutorialCard, 6> tutorialSteps;

}  // namespace lido
