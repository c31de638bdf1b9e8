/*
 * Harness for the input tests. It provides one QApplication for the test program, a helper that
 * flushes pending events, and a capture of Qt's console messages. InputRig builds the main window,
 * an AudioRig, a shared FakeMidiBackend state and an InputController whose note callbacks append
 * text to events. Passing initNow false leaves init to the test, so a test can act before the
 * controller starts listening. Keys and MIDI bytes go through the window and the fake service, as
 * real input would.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include "FakeMidiBackend.h"
#include "audio/AudioRig.h"
#include "input/InputController.h"
#include "input/KeyMap.h"
#include "ui/KeyboardWidget.h"
#include "ui/MainWindow.h"

namespace lido::test {

// Reuses an application that already exists; otherwise it creates one that is never deleted, with
// argc and argv static so they outlive it as QApplication requires.
inline QApplication& inputApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    static int argc = 1;
    static char name[] = "input_tests";
    static char* argv[] = {name, nullptr};
    // Static, so only the first call that finds no application creates one.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline void settle() {
    // Several rounds let events posted while earlier ones were handled run too, such as the work
    // that follows show or setKeys.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Console lines written while it lives.
class ConsoleCapture {
public:
    // lines is cleared first, so a test sees only what was logged while this capture lives.
    ConsoleCapture() {
        lines().clear();
        // A lambda without captures converts to the plain function pointer qInstallMessageHandler
        // takes, so it writes to the static lines. The handler it replaces is kept so the
        // destructor can restore it.
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            lines().push_back(text.toStdString());
        });
    }
    ~ConsoleCapture() { qInstallMessageHandler(previous_); }
    // A function-local static, so the capture-less handler and the members reach the same vector.
    static std::vector<std::string>& lines() {
        static std::vector<std::string> captured;
        return captured;
    }
    bool has(const std::string& line) const {
        return std::find(lines().begin(), lines().end(), line) != lines().end();
    }
    bool anyStartsWith(const std::string& start) const {
        // rfind from position 0 can only match at the start, making this a prefix test.
        return std::any_of(lines().begin(), lines().end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }

private:
    QtMessageHandler previous_;
};

// The real screen, shown offscreen and active, with the on-screen keys drawn
// at the controller's octave shift, an engine on an offline context, a
// virtual scheduler, a fake MIDI service, and an input controller whose note
// events are written down in order ("on C4 0.8", "off C4").
struct WithQApplication {
    // InputRig inherits this first, so the QApplication exists before any member such as the
    // window is constructed.
    WithQApplication() { inputApp(); }
};

struct InputRig : WithQApplication {
    // midiPorts become the ports the fake MIDI service lists when the controller asks.
    explicit InputRig(std::vector<std::string> midiPorts = {}, bool initNow = true) {
        midi->present = std::move(midiPorts);
        window.resize(1400, 900);
        window.show();
        doc.byId("start-btn").addClass("hidden");
        drawKeys(0);
        // The window is made active so the key events sent below reach it as they would a focused
        // window.
        QApplication::setActiveWindow(&window);
        settle();
        audio.start();
        input = std::make_unique<InputController>(
            audio.engine, doc, audio.scheduler,
            [this](const std::string& note, double velocity) {
                events.push_back("on " + note + " " + QString::number(velocity, 'g', 6).toStdString());
            },
            [this](const std::string& note) { events.push_back("off " + note); },
            std::make_unique<FakeMidiBackend>(midi));
        if (initNow) init();
    }

    void init() {
        input->init();
        // As the application controller does: the keys are redrawn at the new shift.
        input->onOctaveShiftChange = [this](int shift) {
            shifts.push_back(shift);
            drawKeys(shift);
        };
    }

    void drawKeys(int shift) {
        std::vector<ui::KeySpec> keys;
        for (const KeyMapEntry& k : kBaseKeyMap) {
            const QString note = QString::fromStdString(keyMapNote(k, shift));
            // The label is the key's character in upper case, and the flag is set for notes with
            // '#', the sharps.
            keys.push_back({note, QString::fromUtf8(k.key.data(), int(k.key.size())).toUpper(), note.contains('#'), note});
        }
        window.keyboard()->setKeys(keys);
        settle();
    }

    // A key event as the window system delivers it: to the window, which
    // hands it to its focus widget.
    void sendKey(QEvent::Type type, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                 bool autoRepeat = false, quint32 scanCode = 0, quint64 timestamp = 0) {
        // sendEvent delivers synchronously, so the controller has handled the key by the time this
        // returns.
        QKeyEvent event(type, key, modifiers, scanCode, 0, 0, text, autoRepeat);
        event.setTimestamp(timestamp);
        QCoreApplication::sendEvent(window.windowHandle(), &event);
    }
    // For letters and digits, the Qt key code equals the upper-case character's code, e.g. "z"
    // gives 90, Qt::Key_Z.
    static int keyCodeOf(const QString& character) { return character.toUpper().at(0).unicode(); }
    void press(const QString& c, bool repeat = false) { sendKey(QEvent::KeyPress, keyCodeOf(c), c, {}, repeat); }
    void release(const QString& c, bool repeat = false) { sendKey(QEvent::KeyRelease, keyCodeOf(c), c, {}, repeat); }
    void tap(const QString& c) {
        press(c);
        release(c);
    }
    // Space carries " " as its text; other named keys such as the arrows carry none.
    void press(Qt::Key key, bool repeat = false) { sendKey(QEvent::KeyPress, key, key == Qt::Key_Space ? " " : "", {}, repeat); }
    void release(Qt::Key key, bool repeat = false) { sendKey(QEvent::KeyRelease, key, key == Qt::Key_Space ? " " : "", {}, repeat); }

    // Raw MIDI bytes from a port, and the UI thread's turn to handle them.
    void midiIn(const std::string& port, std::vector<uint8_t> bytes) {
        // send runs the callback on a thread of its own and waits; sendPostedEvents then runs what
        // that thread posted for the UI thread.
        ASSERT_TRUE(midi->send(port, std::move(bytes))) << port << " is not open";
        QCoreApplication::sendPostedEvents();
    }

    ui::Element key(const char* note) const { return window.keyboard()->keyForNote(note); }
    std::vector<std::string> activeKeys() const {
        std::vector<std::string> notes;
        for (const ui::Element& k : window.keyboard()->keys())
            if (k.hasClass("active")) notes.push_back(k.attribute("data-note").toStdString());
        return notes;
    }
    // The paragraphs shown in `motion-hint`.
    QStringList status() const {
        QStringList texts;
        // Only direct QLabel children are read, in child order.
        for (QLabel* label : doc.byId("motion-hint").widget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            texts.append(label->text());
        return texts;
    }
    // Hands back the events so far and clears them, so each check sees only what happened since
    // the last one.
    std::vector<std::string> takeEvents() { return std::exchange(events, {}); }

    // Declared before input, so it is built before the controller and destroyed after it; the
    // controller is given its engine and scheduler.
    AudioRig audio{2};
    std::shared_ptr<FakeMidiBackend::State> midi = std::make_shared<FakeMidiBackend::State>();
    ui::MainWindow window;
    // Must follow window, since members are initialised in declaration order.
    ui::Document doc = window.document();
    std::vector<std::string> events;
    std::vector<int> shifts;
    std::unique_ptr<InputController> input;
};

using Events = std::vector<std::string>;

}  // namespace lido::test
