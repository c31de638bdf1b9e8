// The desktop host: identity, application context, the window, the event
// loop. Everything the user sees and hears is the screen inside the window.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QTextStream>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/AppIdentity.h"
#include "host/ApplicationContext.h"
#include "host/AutomationRunner.h"
#include "host/CommandLine.h"
#include "host/HostWindow.h"
#include "host/LargeStackThread.h"
#include "host/QtScheduler.h"
#include "host/StartupReport.h"
#include "host/WindowCoverage.h"
#include "app/AppController.h"
#include "app/KeyboardKeys.h"
#include "app/PlayAlongControls.h"
#include "app/StoredSettings.h"
#include "app/ThemeSettings.h"
#include "audio/AudioEngine.h"
#include "ui/MainWindow.h"
#include "webaudio/AudioBackend.h"
#include "webaudio/AudioContext.h"

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
// The status of a start-up that could not complete.
constexpr int kStartupFailed = 101;
// The status of an automation script that cannot be read.
constexpr int kBadAutomationScript = 2;

std::vector<std::string> argumentsOf(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

lido::CommandLine readCommandLine(int argc, char** argv) {
    return lido::parseCommandLine(argumentsOf(argc, argv), [](const std::string& api) { return wa::AudioDevice::isApiName(api); });
}

// The exit status: a program without its audio module cannot list outputs.
int listAudioDevices() {
    std::string why;
    if (!wa::audioBackend(&why)) {
        std::fprintf(stderr, "lidophone: %s\n", why.c_str());
        return kStartupFailed;
    }
    const auto outputs = wa::AudioDevice::listOutputs();
    if (outputs.empty()) std::printf("no audio outputs\n");
    for (const auto& o : outputs)
        std::printf("%s:%s  (%s, %u channels, %u Hz%s)\n", o.api.c_str(), o.device.c_str(), o.apiDisplay.c_str(),
                    o.outputChannels, o.preferredRate, o.isDefault ? ", default" : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Help and the device list need no window system; a line with Qt's own
    // options in it is read again once Qt has taken those out.
    lido::CommandLine commandLine = readCommandLine(argc, argv);
    if (!commandLine.ok() && !commandLine.unknownOption) {
        std::fprintf(stderr, "lidophone: %s\n", commandLine.error.c_str());
        return lido::kBadCommandLine;
    }
    if (commandLine.ok() && commandLine.help) {
        std::fputs(lido::commandLineUsage().c_str(), stdout);
        return 0;
    }
    if (commandLine.ok() && commandLine.listAudioDevices) {
        return listAudioDevices();
    }
    QApplication app(argc, argv);
    // Qt takes the user's locale for the C library too; numbers read and
    // written as text (console figures, libraries' own files) keep the dot.
    std::setlocale(LC_NUMERIC, "C");
    if (!commandLine.ok()) {
        commandLine = readCommandLine(argc, argv);
        if (!commandLine.ok()) {
            std::fprintf(stderr, "lidophone: %s\n", commandLine.error.c_str());
            return lido::kBadCommandLine;
        }
        if (commandLine.help || commandLine.listAudioDevices) {
            if (commandLine.help) std::fputs(lido::commandLineUsage().c_str(), stdout);
            else return listAudioDevices();
            return 0;
        }
    }
    lido::applyIdentity(app);

    // The context (the font database and the screen's first family) is
    // built while this thread builds the screen's widgets; the screen waits
    // for the fonts only where it first styles its text.
    lido::ContextResult built;
    std::string threadError;
    lido::LargeStackThread contextThread;
    if (!contextThread.start("build-context", kContextStackBytes, [&built] { built = lido::buildContext(); },
                             &threadError)) {
        std::fprintf(stderr, "lidophone: cannot create a thread with an 8 MiB stack to build the application context: %s\n",
                     threadError.c_str());
        return kStartupFailed;
    }

    // Read before any window opens: a script that cannot run stops here.
    const QString automationPath = qEnvironmentVariable("LIDOPHONE_AUTOMATION");
    lido::AutomationScript script;
    if (!automationPath.isEmpty()) {
        script = lido::AutomationScript::load(automationPath);
        if (!script.ok()) {
            std::fprintf(stderr, "lidophone: automation script %s: %s\n", qPrintable(automationPath),
                         qPrintable(script.error));
            return kBadAutomationScript;
        }
    }

    if (!QGuiApplication::primaryScreen()) {
        std::fprintf(stderr, "lidophone: error while running the application: no screen to open the window on\n");
        return kStartupFailed;
    }
    // The engine goes last: timers still pending when the scheduler goes may
    // hold audio nodes, which must be let go while their context exists.
    wa::AudioContextOptions audioOptions;
    audioOptions.output = commandLine.audio;
    lido::AudioEngine engine([audioOptions]() -> std::unique_ptr<wa::BaseAudioContext> {
        return wa::AudioContext::create(audioOptions);
    });
    lido::QtScheduler scheduler;
    lido::HostWindow window;
    app.setWindowIcon(window.windowIcon());

    // Built inside the window it shows in: moving a finished screen into it
    // would style every widget a second time.
    lido::StoredSettings stored;
    auto* screen = new lido::ui::MainWindow(&window, lido::keyboardKeys(0), lido::ThemeSettings::storedStyle(stored));
    contextThread.join();
    if (!built.ok()) {
        std::fprintf(stderr, "lidophone: the generated application context failed during creation: %s\n",
                     qPrintable(built.error));
        return kStartupFailed;
    }
    if (!built.context.styleSheet.isEmpty()) app.setStyleSheet(built.context.styleSheet);
    window.setContent(screen);
    lido::AppController controller(screen->document(), engine, scheduler, stored);
    controller.startApplication();
    // `lidophone FILE.mid` opens the file as a song, as the song selector
    // would: the first argument that is no option nor an option's value. It
    // is read while the window opens.
    if (!commandLine.positional.empty())
        controller.playAlong().openMidiFile(QFile::decodeName(QByteArray::fromStdString(commandLine.positional.front())));

    if (qEnvironmentVariable("LIDOPHONE_REPORT_STARTUP") == QLatin1String("1")) lido::reportFirstFrame(&window);
    window.show();
    lido::WindowCoverage coverage(&window);

    QTextStream out(stdout);
    QTextStream err(stderr);
    std::unique_ptr<lido::AutomationRunner> automation;
    if (!automationPath.isEmpty()) {
        automation = std::make_unique<lido::AutomationRunner>(std::move(script), &window, scheduler, out, err,
                                                              [](int status) { QCoreApplication::exit(status); });
        automation->start();
    }
    return app.exec();
}
