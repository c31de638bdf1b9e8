// lidophone-bridge: serves the laptop lid's opening angle to Lidophone over
// a WebSocket on the loopback address.

#include "AngleServer.h"
#include "BridgeOptions.h"
#include "IioHingeSensor.h"
#include "LidMidiPublisher.h"
#include "SensorPoller.h"
#include "SimulatedSweep.h"
#include "StdinAngleReader.h"
#include "output/SystemMidiOutPorts.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "lidophone-bridge: %s\n", message.c_str());
    // Exit status 2 marks bad command-line options; failures after parsing return 1.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bridge;

    std::string error;
    const auto options = parseBridgeOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) return fail(error);
    // Help prints the usage and exits before any Qt object or sensor is touched.
    if (options->help) {
        std::fputs(bridgeUsage, stdout);
        return 0;
    }

    // A reader that goes away must not take the bridge with it.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);

    std::optional<IioHingeSensor> sensor;
    // The sensor is looked up before the server listens, so a missing sensor exits without opening
    // a port.
    if (options->source == AngleSource::sensor) {
        sensor = IioHingeSensor::find(options->iioRoot);
        if (!sensor) {
            std::fprintf(stderr, "lidophone-bridge: no hinge-angle sensor found (looked in %s); try --simulate or --stdin\n",
                         options->iioRoot.c_str());
            return 1;
        }
    }

    QStringList origins;
    for (const auto& origin : options->allowedOrigins) origins.append(QString::fromStdString(origin));
    // The server gets the same maxFramesPerSecond as the angle sources below.
    AngleServer server(origins, options->maxFramesPerSecond);
    QString listenError;
    if (!server.listen(static_cast<quint16>(options->port), listenError)) {
        std::fprintf(stderr, "lidophone-bridge: cannot listen on 127.0.0.1:%d: %s\n", options->port, qPrintable(listenError));
        return 1;
    }

    std::unique_ptr<LidMidiPublisher> midi;
    // The MIDI publisher is made only when a controller was given; otherwise midi stays null and
    // the sink skips it.
    if (options->midiController)
        midi = std::make_unique<LidMidiPublisher>(*options->midiController, options->midiChannel,
                                                  std::make_unique<lido::SystemMidiOutPorts>(LidMidiPublisher::kPortName));

    std::string what;
    // The sink captures server and midi by reference. Both are declared before the sources, so
    // they are destroyed after them and outlive every call the sources make.
    const AngleSink sink = [&server, &midi](double degrees) {
        if (midi) midi->publish(degrees);
        server.setAngle(degrees);
    };
    std::unique_ptr<SensorPoller> poller;
    std::unique_ptr<SimulatedSweep> sweep;
    std::unique_ptr<StdinAngleReader> reader;
    // Only the source that matches the option is built; the other two pointers stay null.
    switch (options->source) {
    case AngleSource::sensor:
        what = "the " + sensor->description();
        // sensor holds a value here, because the sensor source already returned when none was
        // found.
        poller = std::make_unique<SensorPoller>(std::move(*sensor), sink, options->maxFramesPerSecond);
        break;
    case AngleSource::simulate:
        what = "a simulated lid";
        sweep = std::make_unique<SimulatedSweep>(sink, options->sweepSeconds, options->maxFramesPerSecond);
        break;
    case AngleSource::standardInput:
        what = "angles from standard input";
        reader = std::make_unique<StdinAngleReader>(sink);
        break;
    }
    std::printf("lidophone-bridge: serving %s on ws://127.0.0.1:%u\n", what.c_str(), static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    // The sources run from the event loop from here on; exec returns when the application quits.
    return app.exec();
}
