#include "IioHingeSensor.h"
#include "HingeAngle.h"

#include "bridge/BridgeProcess.h"
#include "bridge/FakeIio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>

namespace {

using bridge::hingeAngleDegrees;
using bridge::IioHingeSensor;
using bridge::Vec3;

// A laptop opened to `opening` degrees whose base is pitched by `pitch`
// degrees about the hinge (on a lap, on a stand), with the hinge itself
// tilted `roll` degrees out of level. Readings are what each panel's
// accelerometer shows of gravity: a panel lying face up reads +g on z.
struct Pose {
    double opening, pitch, roll;
};

Vec3 baseReading(const Pose& p) {
    const double across = gravity * std::cos(radians(p.roll));
    return {gravity * std::sin(radians(p.roll)), across * std::sin(radians(p.pitch)), across * std::cos(radians(p.pitch))};
}

Vec3 displayReading(const Pose& p) {
    // Flat on a table the display reads (0, g sin a, -g cos a); pitching the
    // laptop turns gravity in both panels' frames by the same angle.
    const double across = gravity * std::cos(radians(p.roll));
    const double direction = radians(p.opening - 90 - p.pitch);
    return {gravity * std::sin(radians(p.roll)), across * std::cos(direction), across * std::sin(direction)};
}

TEST(HingeAngle, OpeningAngleFromBaseAndDisplayGravity) {
    // The panels as one sees them on a desk.
    EXPECT_NEAR(*hingeAngleDegrees({0, 0, gravity}, {0, gravity, 0}), 90, 1e-9);    // display upright
    EXPECT_NEAR(*hingeAngleDegrees({0, 0, gravity}, {0, 0, gravity}), 180, 1e-9);   // laid out flat
    EXPECT_NEAR(*hingeAngleDegrees({0, 0, gravity}, {0, 0, -gravity}), 0, 1e-9);    // shut
    EXPECT_NEAR(*hingeAngleDegrees({0, 0, gravity}, {0, -gravity, 0}), 270, 1e-9);  // folded back under

    const Pose poses[] = {
        {110, 0, 0},  {30, 0, 0},   {150, 0, 0},   {110, 25, 0},  {110, -40, 0},
        {60, 80, 0},  {135, 0, 30}, {95, 15, -45}, {200, 10, 0},  {330, -20, 10},
    };
    for (const Pose& p : poses) {
        SCOPED_TRACE(testing::Message() << "opening " << p.opening << " pitch " << p.pitch << " roll " << p.roll);
        const auto angle = hingeAngleDegrees(baseReading(p), displayReading(p));
        ASSERT_TRUE(angle);
        EXPECT_NEAR(*angle, p.opening, 1e-6);
    }

    // Standing on its side, the hinge points up: gravity cannot tell the angle.
    EXPECT_FALSE(hingeAngleDegrees(baseReading({110, 0, 85}), displayReading({110, 0, 85})));
}

TEST(IioHingeSensor, AngleChannels) {
    {
        SCOPED_TRACE("a lid-angle device without a scale: whole degrees as read");
        FakeIio iio;
        iio.write(0, "name", "cros-ec-lid-angle");
        iio.write(0, "in_angl_raw", "95");
        const auto sensor = IioHingeSensor::find(iio.root().toStdString());
        ASSERT_TRUE(sensor);
        EXPECT_EQ(sensor->readDegrees(), 95.0);
        iio.write(0, "in_angl_raw", "140");
        EXPECT_EQ(sensor->readDegrees(), 140.0);
    }
    {
        SCOPED_TRACE("the HID hinge driver: degrees scaled into radians, served as degrees again");
        FakeIio iio;
        iio.write(0, "name", "hinge");
        iio.write(0, "in_angl0_raw", "110");
        iio.write(0, "in_angl_scale", "0.017453293");
        iio.write(0, "in_angl_offset", "0");
        const auto sensor = IioHingeSensor::find(iio.root().toStdString());
        ASSERT_TRUE(sensor);
        EXPECT_NEAR(*sensor->readDegrees(), 110, 1e-4);
    }
    {
        SCOPED_TRACE("a hinge device with several channels: the one labelled hinge, offset and scale applied");
        FakeIio iio;
        iio.write(3, "name", "accel_3d");
        iio.write(3, "in_accel_x_raw", "0");
        iio.write(4, "name", "hinge");
        iio.write(4, "in_angl0_label", "screen");
        iio.write(4, "in_angl0_raw", "10");
        iio.write(4, "in_angl1_label", "hinge");
        iio.write(4, "in_angl1_raw", "1205");
        iio.write(4, "in_angl1_offset", "-100");
        iio.write(4, "in_angl_scale", QString::number(radians(0.1), 'g', 17));
        iio.write(4, "in_anglvel_x_raw", "7");
        const auto sensor = IioHingeSensor::find(iio.root().toStdString());
        ASSERT_TRUE(sensor);
        EXPECT_NEAR(*sensor->readDegrees(), 110.5, 1e-9);
    }
}

TEST(IioHingeSensor, AccelerometerPairs) {
    {
        SCOPED_TRACE("labels accel-base and accel-display");
        FakeIio iio;
        const Pose pose{125, 20, 0};
        const Vec3 base = baseReading(pose), display = displayReading(pose);
        iio.writeAccelerometer(1, "accel-display", display[0], display[1], display[2], 0.0012);
        iio.writeAccelerometer(2, "accel-base", base[0], base[1], base[2], 0.0012);
        const auto sensor = IioHingeSensor::find(iio.root().toStdString());
        ASSERT_TRUE(sensor);
        EXPECT_NEAR(*sensor->readDegrees(), 125, 0.1);
    }
    {
        SCOPED_TRACE("location base and lid, the display's chip mounted turned: the mount matrix puts it right");
        FakeIio iio;
        iio.writeAccelerometer(0, "", 0, 0, gravity, 0.01);
        iio.write(0, "location", "base");
        // Display upright (panel reads (0, g, 0)); its chip's x runs down the screen.
        iio.writeAccelerometer(1, "", -gravity, 0, 0, 0.01);
        iio.write(1, "location", "lid");
        iio.write(1, "in_accel_mount_matrix", "0, 1, 0; -1, 0, 0; 0, 0, 1");
        const auto sensor = IioHingeSensor::find(iio.root().toStdString());
        ASSERT_TRUE(sensor);
        EXPECT_NEAR(*sensor->readDegrees(), 90, 0.1);
    }
}

TEST(IioHingeSensor, NothingToReadTheHingeFrom) {
    FakeIio iio;
    EXPECT_FALSE(IioHingeSensor::find(iio.root().toStdString()));
    EXPECT_FALSE(IioHingeSensor::find((iio.root() + "/missing").toStdString()));
    // One accelerometer (a tablet's, or only the base's) says nothing about a hinge.
    iio.writeAccelerometer(0, "", 0, 0, gravity, 0.01);
    EXPECT_FALSE(IioHingeSensor::find(iio.root().toStdString()));
    iio.writeAccelerometer(1, "accel-base", 0, 0, gravity, 0.01);
    EXPECT_FALSE(IioHingeSensor::find(iio.root().toStdString()));
}

// The angle file is read with a bound: a value as sysfs shows it reads, and
// what no sysfs value is (a long file, an endless device, a pipe nobody
// writes) gives no reading at once instead of holding or filling the bridge.
TEST(IioHingeSensor, AngleFilesAreReadWithABound) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        std::function<void(const fs::path& raw)> make;
        std::optional<double> degrees;
    } cases[] = {
        {"a short value", [](const fs::path& raw) { std::ofstream(raw) << "95\n"; }, 95.0},
        {"a value padded to the bound's edge",
         [](const fs::path& raw) { std::ofstream(raw) << std::string(250, ' ') << "95\n"; }, 95.0},
        {"a megabyte of digits", [](const fs::path& raw) { std::ofstream(raw) << std::string(1 << 20, '9'); },
         std::nullopt},
        {"a link to an endless device", [](const fs::path& raw) { fs::create_symlink("/dev/zero", raw); },
         std::nullopt},
        {"a pipe nobody writes", [](const fs::path& raw) { ASSERT_EQ(::mkfifo(raw.c_str(), 0600), 0); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeIio iio;
        iio.write(0, "name", "cros-ec-lid-angle");
        iio.write(0, "in_angl_raw", "10");
        const auto sensor = IioHingeSensor::find(iio.root().toStdString());
        ASSERT_TRUE(sensor);
        const fs::path raw = fs::path(iio.root().toStdString()) / "iio:device0" / "in_angl_raw";
        fs::remove(raw);
        c.make(raw);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(sensor->readDegrees(), c.degrees);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    }
}

TEST(BridgeSensorSource, ServesTheHingeAngleAndFollowsIt) {
    FakeIio iio;
    iio.write(0, "name", "hinge");
    iio.write(0, "in_angl0_raw", "1105");
    iio.write(0, "in_angl_scale", "0.001745329");  // tenths of a degree, in radians
    BridgeProcess bridge;
    ASSERT_TRUE(bridge.start({"--sensor", "--iio-root", iio.root(), "--port", "0"})) << bridge.err.toStdString();
    AngleClient client;
    ASSERT_TRUE(client.open(bridge.port));
    ASSERT_TRUE(client.waitForFrames(1));
    EXPECT_EQ(client.frames.at(0), QStringLiteral("{\"angle\": 110.5}"));

    iio.write(0, "in_angl0_raw", "900");
    ASSERT_TRUE(client.waitForFrames(2));
    EXPECT_EQ(client.angle(1), 90.0);
    // An unchanged angle sends nothing more.
    runEventsFor(200);
    EXPECT_EQ(client.frames.size(), 2);
}

TEST(BridgeSensorSource, ServesTheAngleBetweenTwoAccelerometers) {
    FakeIio iio;
    const Pose pose{120, 0, 0};
    const Vec3 base = baseReading(pose), display = displayReading(pose);
    iio.writeAccelerometer(0, "accel-base", base[0], base[1], base[2], 0.01);
    iio.writeAccelerometer(1, "accel-display", display[0], display[1], display[2], 0.01);
    BridgeProcess bridge;
    ASSERT_TRUE(bridge.start({"--sensor", "--iio-root", iio.root(), "--port", "0"})) << bridge.err.toStdString();
    AngleClient client;
    ASSERT_TRUE(client.open(bridge.port));
    ASSERT_TRUE(client.waitForFrames(1));
    EXPECT_NEAR(*client.angle(0), 120, 0.15) << client.frames.at(0).toStdString();
}

TEST(BridgeSensorSource, AMachineWithoutASensorIsToldSo) {
    FakeIio iio;
    iio.writeAccelerometer(0, "", 0, 0, gravity, 0.01);
    BridgeProcess bridge;
    EXPECT_GT(bridge.runToExit({"--sensor", "--iio-root", iio.root(), "--port", "0"}), 0);
    ASSERT_EQ(bridge.errLines().size(), 1) << bridge.err.toStdString();
    EXPECT_TRUE(bridge.err.contains(QStringLiteral("no hinge-angle sensor found (looked in ") + iio.root() + ")"))
        << bridge.err.toStdString();
}

}  // namespace
