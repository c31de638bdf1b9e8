#pragma once

#include <functional>

namespace bridge {

// Where a source delivers each angle it reads, in degrees.
using AngleSink = std::function<void(double degrees)>;

}  // namespace bridge
