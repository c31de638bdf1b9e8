/*
 * Finds a hinge-angle source among the IIO devices under a root folder and reads it through sysfs
 * files. find walks the devices in number order and stops at the first one with an angle channel.
 * Otherwise it keeps the first accelerometer labelled for the base and the first for the display,
 * and succeeds only with both. Each Channel keeps its raw file's path with the offset and scale
 * read once at discovery, so readDegrees rereads only raw values, applies (raw + offset) * scale
 * and, for accelerometers, the mount matrix before calling hingeAngleDegrees.
 */
#include "IioHingeSensor.h"

#include "AngleText.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <numbers>
#include <sstream>
#include <vector>

namespace bridge {

namespace fs = std::filesystem;

namespace {

// Every sysfs value is one short line; anything longer is not a reading.
// The bound also keeps a link to an endless device (or a pipe nobody
// writes) from holding the bridge: no read waits, none goes on.
constexpr std::size_t kMostValueBytes = 256;

// Opened non-blocking so that neither the open nor a read waits for data. Reading stops at end of
// file, on an error, or one byte past the bound; that extra byte is how an over-long value is
// recognised.
std::optional<std::string> readText(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    char buffer[kMostValueBytes + 1];
    std::size_t got = 0;
    bool failed = false;
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A read error discards the value even when some bytes had arrived.
    if (failed || got > kMostValueBytes) return std::nullopt;
    return std::string(buffer, got);
}

std::optional<double> readNumber(const fs::path& file) {
    const auto text = readText(file);
    return text ? parseNumber(*text) : std::nullopt;
}

std::string lowerTrimmed(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto last = text.find_last_not_of(" \t\r\n");
    // Only trailing blanks go, which drops the newline a sysfs value ends with; leading blanks are
    // kept.
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// iio:device0, iio:device1, ... in number order.
std::vector<fs::path> iioDevices(const fs::path& root) {
    std::vector<std::pair<long, fs::path>> numbered;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        constexpr std::string_view prefix = "iio:device";
        if (name.rfind(prefix, 0) != 0) continue;
        // "iio:device3" sorts as 3; a suffix that is not a number sorts as -1, ahead of every
        // numbered device.
        const auto number = parseNumber(std::string_view(name).substr(prefix.size()));
        numbered.emplace_back(number ? static_cast<long>(*number) : -1, entry.path());
    }
    // Pairs sort by number, then path, so iio:device10 comes after iio:device2 rather than between
    // 1 and 2 as a text sort would put it.
    std::sort(numbered.begin(), numbered.end());
    std::vector<fs::path> devices;
    for (auto& [number, path] : numbered) devices.push_back(std::move(path));
    return devices;
}

// A channel's own attribute, or the one its type shares: in_angl0_scale, then in_angl_scale.
std::optional<double> attribute(const fs::path& device, const std::string& channel, const std::string& type,
                                const char* suffix) {
    // The channel's own file wins; the type-wide one is read only when the channel's is missing or
    // unreadable.
    if (auto value = readNumber(device / (channel + suffix))) return value;
    return readNumber(device / (type + suffix));
}

IioHingeSensor::Channel channel(const fs::path& device, const std::string& name, const std::string& type) {
    IioHingeSensor::Channel c;
    c.raw = device / (name + "_raw");
    // A missing offset or scale means 0 and 1, so the raw value is used as it stands.
    c.offset = attribute(device, name, type, "_offset").value_or(0.0);
    c.scale = attribute(device, name, type, "_scale").value_or(1.0);
    return c;
}

std::optional<IioHingeSensor::Channel> angleChannel(const fs::path& device) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(device, error)) {
        const std::string file = entry.path().filename().string();
        // 11 is "in_angl" (7) plus "_raw" (4), so in_angl_raw is the shortest name accepted.
        if (file.rfind("in_angl", 0) != 0 || file.size() < 11 || file.compare(file.size() - 4, 4, "_raw") != 0) continue;
        const std::string name = file.substr(0, file.size() - 4);
        // After the 7-character prefix the index must be empty or all digits, so in_angl0_raw
        // counts and in_anglvel_raw is skipped.
        const std::string index = name.substr(7);
        if (!index.empty() && !std::all_of(index.begin(), index.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        names.push_back(name);
    }
    if (names.empty()) return std::nullopt;
    // Shorter names first, then text order: in_angl before in_angl0, in_angl2 before in_angl10.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::string chosen = names.front();
    // The last channel labelled "hinge" in that order wins; with none, the first name is used.
    for (const auto& name : names) {
        const auto label = readText(device / (name + "_label"));
        if (label && lowerTrimmed(*label) == "hinge") chosen = name;
    }
    IioHingeSensor::Channel angle = channel(device, chosen, "in_angl");
    // The IIO ABI gives angles in radians after offset and scale, and the
    // HID hinge driver's scale turns its degrees into them. A driver with no
    // scale at all (the ChromeOS EC lid angle) reports whole degrees.
    if (attribute(device, chosen, "in_angl", "_scale")) angle.scale *= 180 / std::numbers::pi;
    return angle;
}

std::array<double, 9> mountMatrix(const fs::path& device) {
    std::array<double, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    auto text = readText(device / "in_accel_mount_matrix");
    if (!text) text = readText(device / "mount_matrix");
    if (!text) return identity;
    // Both ';' and ',' separate fields, so "1, 0, 0; 0, 1, 0; 0, 0, 1" reads as nine numbers.
    std::replace(text->begin(), text->end(), ';', ',');
    std::array<double, 9> matrix{};
    std::size_t count = 0;
    std::stringstream fields(*text);
    for (std::string field; std::getline(fields, field, ',');) {
        const auto value = parseNumber(field);
        // An unreadable field or a tenth one gives the identity rather than a partial matrix;
        // fewer than nine are caught after the loop.
        if (!value || count == matrix.size()) return identity;
        matrix[count++] = *value;
    }
    return count == matrix.size() ? matrix : identity;
}

std::optional<IioHingeSensor::Accelerometer> accelerometer(const fs::path& device) {
    IioHingeSensor::Accelerometer accel;
    accel.device = device;
    const char* axes[] = {"in_accel_x", "in_accel_y", "in_accel_z"};
    for (int i = 0; i < 3; ++i) {
        // All three raw axis files must exist; a device missing any one is not used as an
        // accelerometer.
        if (!fs::exists(device / (std::string(axes[i]) + "_raw"))) return std::nullopt;
        accel.axes[i] = channel(device, axes[i], "in_accel");
    }
    accel.mount = mountMatrix(device);
    return accel;
}

enum class Panel { unknown, base, display };

// "accel-base" / "accel-display" labels, or the older location attribute ("base" / "lid").
Panel panelOf(const fs::path& device) {
    std::string words;
    for (const char* file : {"label", "location"})
        if (auto text = readText(device / file)) words += lowerTrimmed(*text) + ' ';
    // Matching is on substrings, base first, so "accel-base" is the base and a text naming both
    // "base" and "lid" also counts as the base.
    if (contains(words, "base") || contains(words, "keyboard")) return Panel::base;
    if (contains(words, "display") || contains(words, "lid") || contains(words, "screen")) return Panel::display;
    return Panel::unknown;
}

}  // namespace

std::optional<double> IioHingeSensor::Channel::read() const {
    const auto value = readNumber(raw);
    if (!value) return std::nullopt;
    // Offset is added before scaling, as IIO defines it: raw 100, offset -4, scale 0.5 gives 48.
    return (*value + offset) * scale;
}

std::optional<Vec3> IioHingeSensor::Accelerometer::read() const {
    Vec3 chip{};
    for (int i = 0; i < 3; ++i) {
        const auto value = axes[i].read();
        if (!value) return std::nullopt;
        chip[i] = *value;
    }
    Vec3 panel{};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) panel[row] += mount[row * 3 + col] * chip[col];
    return panel;
}

std::optional<IioHingeSensor> IioHingeSensor::find(const fs::path& root) {
    IioHingeSensor sensor;
    for (const auto& device : iioDevices(root)) {
        // An angle channel ends the search at once, even when earlier devices already gave
        // accelerometers.
        if (auto angle = angleChannel(device)) {
            sensor.angle_ = std::move(angle);
            return sensor;
        }
        const Panel panel = panelOf(device);
        if (panel == Panel::unknown) continue;
        auto accel = accelerometer(device);
        if (!accel) continue;
        auto& slot = panel == Panel::base ? sensor.base_ : sensor.display_;
        // Only the first accelerometer found for each panel is kept; later ones are ignored.
        if (!slot) slot = std::move(accel);
    }
    if (sensor.base_ && sensor.display_) return sensor;
    return std::nullopt;
}

std::optional<double> IioHingeSensor::readDegrees() const {
    // find returns a sensor only with angle_ set or with both accelerometers set, so when angle_
    // is empty base_ and display_ are both present.
    if (angle_) return angle_->read();
    const auto base = base_->read();
    const auto display = display_->read();
    if (!base || !display) return std::nullopt;
    return hingeAngleDegrees(*base, *display);
}

std::string IioHingeSensor::description() const {
    // Relies on the same state as readDegrees: either the angle channel or both accelerometers.
    if (angle_) return "hinge angle " + angle_->raw.string();
    return "accelerometers " + base_->device.string() + " (base) and " + display_->device.string() + " (display)";
}

}  // namespace bridge
