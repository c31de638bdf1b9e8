// The computer keyboard as an instrument: note keys, repeats, octave shift,
// Space sustain, focus.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <iostream>

#include "InputRig.h"

namespace lido::test {
namespace {

TEST(ComputerKeys, EveryMappedKeyPlaysItsNoteAtVelocity08) {
    InputRig rig;
    const char* expected[] = {"C3", "C#3", "D3", "D#3", "E3", "F3", "F#3", "G3", "G#3", "A3", "A#3", "B3", "C4",
                              "C#4", "D4", "D#4", "E4", "F4", "F#4", "G4", "G#4", "A4", "A#4", "B4", "C5"};
    const QString keys = "zsxdcvgbhnjmq2w3er5t6y7ui";
    for (int i = 0; i < keys.size(); ++i) {
        const QString key = keys.mid(i, 1);
        rig.press(key);
        EXPECT_EQ(rig.takeEvents(), Events{std::string("on ") + expected[i] + " 0.8"}) << key.toStdString();
        EXPECT_EQ(rig.activeKeys(), std::vector<std::string>{expected[i]});
        rig.release(key);
        EXPECT_EQ(rig.takeEvents(), Events{std::string("off ") + expected[i]});
        EXPECT_TRUE(rig.activeKeys().empty());
    }
    // Keys outside the map play nothing.
    for (const char* other : {"a", "f", "1", "4", "8", "o", "p", ",", " "}) rig.tap(other);
    EXPECT_TRUE(rig.events.empty());
}

TEST(ComputerKeys, AutoRepeatIsIgnored) {
    InputRig rig;
    rig.press("z");
    // X11 sends a repeated release before each repeated press.
    for (int i = 0; i < 5; ++i) {
        rig.release("z", true);
        rig.press("z", true);
    }
    EXPECT_EQ(rig.takeEvents(), Events{"on C3 0.8"});
    EXPECT_EQ(rig.input->activeKeys, std::set<std::string>{"z"});
    rig.release("z");
    EXPECT_EQ(rig.takeEvents(), Events{"off C3"});
    EXPECT_TRUE(rig.input->activeKeys.empty());
    EXPECT_TRUE(rig.input->activeKeyNotes.empty());
}

TEST(ComputerKeys, TheTypedCharacterIsLowerCased) {
    InputRig rig;
    // Shift held while pressing z; Shift let go before z.
    rig.sendKey(QEvent::KeyPress, Qt::Key_Z, "Z", Qt::ShiftModifier);
    rig.sendKey(QEvent::KeyRelease, Qt::Key_Z, "z");
    // Caps Lock: the key types an upper-case letter without Shift.
    rig.sendKey(QEvent::KeyPress, Qt::Key_Q, "Q");
    rig.sendKey(QEvent::KeyRelease, Qt::Key_Q, "Q");
    // Ctrl held: the event carries a control character, the key is still q.
    rig.sendKey(QEvent::KeyPress, Qt::Key_Q, "\x11", Qt::ControlModifier);
    rig.sendKey(QEvent::KeyRelease, Qt::Key_Q, "\x11", Qt::ControlModifier);
    EXPECT_EQ(rig.takeEvents(), (Events{"on C3 0.8", "off C3", "on C4 0.8", "off C4", "on C4 0.8", "off C4"}));
    // Shift+2 types "@", which is no note key.
    rig.sendKey(QEvent::KeyPress, Qt::Key_At, "@", Qt::ShiftModifier);
    EXPECT_TRUE(rig.events.empty());
}

TEST(ComputerKeys, AKeyReleasedUnderAnotherCharacterEndsItsNote) {
    InputRig rig;
    // "2" pressed, then Shift: the same physical key is released as "@".
    constexpr quint32 kScanCodeOf2 = 11;
    rig.sendKey(QEvent::KeyPress, Qt::Key_2, "2", Qt::NoModifier, false, kScanCodeOf2);
    rig.sendKey(QEvent::KeyRelease, Qt::Key_At, "@", Qt::ShiftModifier, false, kScanCodeOf2);
    EXPECT_EQ(rig.takeEvents(), (Events{"on C#4 0.8", "off C#4"}));
    EXPECT_TRUE(rig.input->activeKeys.empty());
    EXPECT_TRUE(rig.activeKeys().empty());
}

TEST(ComputerKeys, ArrowsShiftTheOctaveOneStepWithinTheLimits) {
    struct Case {
        int from;
        Qt::Key arrow;
        bool repeat;
        int to;
        bool reported;
    } cases[] = {
        {0, Qt::Key_Right, false, 1, true},   {0, Qt::Key_Left, false, -1, true},
        {0, Qt::Key_Right, true, 0, false},   {2, Qt::Key_Left, true, 2, false},
        {3, Qt::Key_Right, false, 3, false},  {-2, Qt::Key_Left, false, -2, false},
        {2, Qt::Key_Right, false, 3, true},   {-1, Qt::Key_Left, false, -2, true},
    };
    InputRig rig;
    for (const Case& c : cases) {
        rig.input->octaveShift = c.from;
        rig.shifts.clear();
        rig.press(c.arrow, c.repeat);
        rig.release(c.arrow);
        EXPECT_EQ(rig.input->octaveShift, c.to) << c.from << (c.arrow == Qt::Key_Left ? " left" : " right");
        EXPECT_EQ(rig.shifts, c.reported ? std::vector<int>{c.to} : std::vector<int>{});
    }
    EXPECT_TRUE(rig.events.empty());

    // Held down: one step, however long the repeats go on.
    rig.input->octaveShift = 0;
    rig.press(Qt::Key_Right);
    for (int i = 0; i < 10; ++i) rig.press(Qt::Key_Right, true);
    rig.release(Qt::Key_Right);
    EXPECT_EQ(rig.input->octaveShift, 1);

    // setOctaveShift clamps whatever it is given.
    rig.input->setOctaveShift(9);
    EXPECT_EQ(rig.input->octaveShift, 3);
    rig.input->setOctaveShift(-9);
    EXPECT_EQ(rig.input->octaveShift, -2);
}

TEST(ComputerKeys, ShiftedKeysReachC1AndC8) {
    InputRig rig;
    for (int i = 0; i < 3; ++i) rig.press(Qt::Key_Left);
    rig.tap("z");
    for (int i = 0; i < 6; ++i) rig.press(Qt::Key_Right);
    rig.tap("i");
    EXPECT_EQ(rig.takeEvents(), (Events{"on C1 0.8", "off C1", "on C8 0.8", "off C8"}));
    EXPECT_EQ(rig.shifts, (std::vector<int>{-1, -2, -1, 0, 1, 2, 3}));
}

TEST(ComputerKeys, AKeyReleasedAfterAnOctaveChangeEndsTheNoteItStarted) {
    InputRig rig;
    rig.press("q");
    rig.press(Qt::Key_Right);
    EXPECT_EQ(rig.key("C5").attribute("data-note"), "C5");  // the keys now show octave 4 up to 6
    // A held key cannot start another note, whatever the shift.
    rig.press("q");
    rig.release("q");
    rig.tap("q");
    EXPECT_EQ(rig.takeEvents(), (Events{"on C4 0.8", "off C4", "on C5 0.8", "off C5"}));
}

TEST(ComputerKeys, SpaceSustainsReleasedNotesUntilItIsReleased) {
    InputRig rig;
    rig.press(Qt::Key_Space);
    EXPECT_TRUE(rig.input->sustainActive);
    rig.tap("q");
    rig.tap("e");
    EXPECT_EQ(rig.takeEvents(), (Events{"on C4 0.8", "on E4 0.8"}));
    EXPECT_EQ(rig.activeKeys(), (std::vector<std::string>{"C4", "E4"}));
    // Repeats of Space change nothing.
    rig.release(Qt::Key_Space, true);
    rig.press(Qt::Key_Space, true);
    EXPECT_TRUE(rig.input->sustainActive);
    EXPECT_TRUE(rig.events.empty());

    rig.release(Qt::Key_Space);
    EXPECT_FALSE(rig.input->sustainActive);
    EXPECT_EQ(rig.takeEvents(), (Events{"off C4", "off E4"}));
    EXPECT_TRUE(rig.activeKeys().empty());
    EXPECT_TRUE(rig.input->sustainedNotes.empty());

    // A key held through the release of Space ends when the key goes up.
    rig.press(Qt::Key_Space);
    rig.press("w");
    rig.release(Qt::Key_Space);
    EXPECT_EQ(rig.takeEvents(), Events{"on D4 0.8"});
    rig.release("w");
    EXPECT_EQ(rig.takeEvents(), Events{"off D4"});
}

TEST(ComputerKeys, ANoteStruckAgainUnderSustainGetsOneNoteOffPerRelease) {
    InputRig rig;
    rig.press(Qt::Key_Space);
    rig.tap("z");
    rig.tap("z");
    EXPECT_EQ(rig.input->sustainedNotes, (std::vector<std::string>{"C3", "C3"}));
    rig.release(Qt::Key_Space);
    EXPECT_EQ(rig.takeEvents(), (Events{"on C3 0.8", "on C3 0.8", "off C3", "off C3"}));
}

// Focused controls: arrows and Space do not also act on them; their repeats
// do, and note keys play whatever has focus.
TEST(ComputerKeys, FirstPressesOfArrowsAndSpaceAreKeptFromTheFocusedControl) {
    InputRig rig;
    auto* slider = qobject_cast<QSlider*>(rig.doc.byId("octave-shift").widget());
    ASSERT_NE(slider, nullptr);
    slider->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), slider);
    const int start = slider->value();
    rig.press(Qt::Key_Right);
    EXPECT_EQ(slider->value(), start);
    EXPECT_EQ(rig.input->octaveShift, 1);
    rig.press(Qt::Key_Right, true);
    EXPECT_EQ(slider->value(), start + 1);  // the repeat went to the slider
    EXPECT_EQ(rig.input->octaveShift, 1);
    rig.release(Qt::Key_Right);

    auto* button = qobject_cast<QPushButton*>(rig.doc.byId("octave-up").widget());
    ASSERT_NE(button, nullptr);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    button->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), button);
    rig.press(Qt::Key_Space);
    EXPECT_TRUE(rig.input->sustainActive);
    rig.release(Qt::Key_Space);
    EXPECT_FALSE(rig.input->sustainActive);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button->isDown());

    QWidget* selector = rig.doc.byId("expression-mode").widget();
    ASSERT_NE(selector, nullptr);
    selector->setFocus();
    settle();
    rig.tap("z");
    EXPECT_EQ(rig.takeEvents(), (Events{"on C4 0.8", "off C4"}));  // one octave up since the arrow
}

// Typing goes where the player types. A dialog (the file dialogs) and a text
// field get every key, note letters included, and nothing sounds; a note key
// held down when the dialog opened still ends its note when let go there;
// back in the main window the keys play again.
TEST(ComputerKeys, KeysTypedIntoADialogOrATextFieldAreTheirs) {
    InputRig rig;
    auto typeInto = [](QWidget* window, const QString& text) {
        for (const QChar c : text) {
            const int key = c.toUpper().unicode();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(window->windowHandle(), &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(window->windowHandle(), &release);
        }
    };
    constexpr quint32 kScanCodeOfZ = 52;
    rig.sendKey(QEvent::KeyPress, Qt::Key_Z, "z", Qt::NoModifier, false, kScanCodeOfZ);
    EXPECT_EQ(rig.takeEvents(), Events{"on C3 0.8"});

    QDialog dialog(&rig.window);
    auto* field = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(field);
    dialog.open();
    QApplication::setActiveWindow(&dialog);
    field->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), field);

    // z let go while the dialog has the keyboard: its note ends, the field
    // sees nothing of it.
    {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, kScanCodeOfZ, 0, 0, "z");
        QCoreApplication::sendEvent(dialog.windowHandle(), &release);
    }
    EXPECT_EQ(rig.takeEvents(), Events{"off C3"});
    const QString path = "/home/a/quiet-waves 2.mid";
    typeInto(&dialog, path);
    EXPECT_EQ(field->text(), path);
    rig.sendKey(QEvent::KeyPress, Qt::Key_Space, " ");  // to the main window, blocked by the dialog
    EXPECT_TRUE(rig.events.empty()) << rig.events.front();
    EXPECT_FALSE(rig.input->sustainActive);

    dialog.close();
    QApplication::setActiveWindow(&rig.window);
    settle();
    rig.tap("q");
    EXPECT_EQ(rig.takeEvents(), (Events{"on C4 0.8", "off C4"}));

    // A text field in the main window takes its keys too.
    QLineEdit inWindow(&rig.window);
    inWindow.show();
    inWindow.setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), &inWindow);
    typeInto(&rig.window, "qz w");
    EXPECT_EQ(inWindow.text(), "qz w");
    EXPECT_TRUE(rig.events.empty());
}

TEST(ComputerKeys, NothingHappensBeforeInit) {
    InputRig rig({}, false);
    rig.tap("z");
    rig.press(Qt::Key_Right);
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(rig.input->octaveShift, 0);
}

// From a key event handed to the window to the note-on handler: the figure
// for the key-to-voice latency.
TEST(ComputerKeys, KeyToNoteHandlerLatency) {
    InputRig rig;
    using Clock = std::chrono::steady_clock;
    Clock::time_point handled;
    rig.input->onNoteOn = [&](const std::string&, double) { handled = Clock::now(); };
    std::vector<double> micros;
    for (int i = 0; i < 401; ++i) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z");
        const Clock::time_point sent = Clock::now();
        QCoreApplication::sendEvent(rig.window.windowHandle(), &event);
        micros.push_back(std::chrono::duration<double, std::micro>(handled - sent).count());
        rig.release("z");
    }
    std::sort(micros.begin(), micros.end());
    const double median = micros[micros.size() / 2];
    std::cout << "key event to note handler: median " << median << " us, 90th percentile "
              << micros[micros.size() * 9 / 10] << " us\n";
    RecordProperty("key_to_note_handler_median_us", std::to_string(median));
    EXPECT_GT(median, 0);
    EXPECT_LT(median, 1000);  // handled in the event's own dispatch, not on a later turn
}

}  // namespace
}  // namespace lido::test
