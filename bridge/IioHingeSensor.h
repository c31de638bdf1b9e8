#pragma once

#include "HingeAngle.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace bridge {

// A hinge-angle sensor found among the Linux IIO devices (a folder like
// /sys/bus/iio/devices): either a device with an angle channel
// (in_angl_raw, in_angl0_raw, ...; a channel labelled "hinge" is preferred),
// in radians after offset and scale when it has a scale attribute, in
// degrees as read when it has none; or a pair of accelerometers labelled for
// the base and the display, from whose gravity readings the angle is computed.
class IioHingeSensor {
public:
    static std::optional<IioHingeSensor> find(const std::filesystem::path& root);

    // The present angle in degrees; none when a file cannot be read or the
    // accelerometers cannot tell (hinge pointing up).
    std::optional<double> readDegrees() const;

    // What was found, for the start-up line.
    std::string description() const;

    struct Channel {
        std::filesystem::path raw;
        double offset = 0;
        double scale = 1;
        std::optional<double> read() const;
    };

    struct Accelerometer {
        std::filesystem::path device;
        std::array<Channel, 3> axes;
        // Turns the chip's axes into the panel's (the IIO mount matrix).
        std::array<double, 9> mount{1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::optional<Vec3> read() const;
    };

private:
    std::optional<Channel> angle_;
    std::optional<Accelerometer> base_;
    std::optional<Accelerometer> display_;
};

}  // namespace bridge
