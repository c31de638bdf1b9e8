#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

// A stand-in for /sys/bus/iio/devices: a folder of iio:deviceN folders
// holding one small file per attribute, as sysfs shows them.
class FakeIio {
public:
    QString root() const { return dir_.path(); }

    void write(int device, const QString& attribute, const QString& value) {
        const QString folder = QStringLiteral("iio:device%1").arg(device);
        QDir(dir_.path()).mkpath(folder);
        QFile file(dir_.filePath(folder + QLatin1Char('/') + attribute));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write((value + QLatin1Char('\n')).toUtf8());
    }

    // An accelerometer's three raw axes with a shared scale.
    void writeAccelerometer(int device, const QString& label, double x, double y, double z, double scale) {
        write(device, QStringLiteral("name"), QStringLiteral("cros-ec-accel"));
        if (!label.isEmpty()) write(device, QStringLiteral("label"), label);
        write(device, QStringLiteral("in_accel_scale"), QString::number(scale));
        write(device, QStringLiteral("in_accel_x_raw"), QString::number(std::lround(x / scale)));
        write(device, QStringLiteral("in_accel_y_raw"), QString::number(std::lround(y / scale)));
        write(device, QStringLiteral("in_accel_z_raw"), QString::number(std::lround(z / scale)));
    }

private:
    QTemporaryDir dir_;
};

constexpr double gravity = 9.80665;

inline double radians(double degrees) { return degrees * std::numbers::pi / 180; }
