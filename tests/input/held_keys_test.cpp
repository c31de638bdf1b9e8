// Held keys as X11 reports them, and note keys while a control has focus.
#include <QAbstractItemView>
#include <QComboBox>
#include <QMouseEvent>

#include "InputRig.h"
#include "input/KeyRepeatFilter.h"
#include "ui/FormControls.h"

// Qt lets this class mark an event as coming from the window system, so a
// click moves the focus as a real one does.
class QSpontaneKeyEvent {
public:
    static void setSpontaneous(QEvent* event) { event->setSpontaneous(); }
};

namespace lido::test {
namespace {

// One key event as the X server sends it: the key, the character it types,
// its physical key (X keycode) and its time stamp in milliseconds.
struct XKey {
    bool press;
    int key;
    const char* text;
    quint32 scanCode;
    quint64 time;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

constexpr quint32 kZ = 52, kX = 53, k2 = 11, kLeft = 113, kSpace = 65;

XKey down(int key, const char* text, quint32 code, quint64 time, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return {true, key, text, code, time, mods};
}
XKey up(int key, const char* text, quint32 code, quint64 time, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return {false, key, text, code, time, mods};
}
// X's auto-repeat without detectable repeat: a release and a press with one
// time stamp, both reported as real key events.
std::vector<XKey> repeatPair(int key, const char* text, quint32 code, quint64 time,
                             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return {up(key, text, code, time, mods), down(key, text, code, time, mods)};
}

struct Case {
    const char* name;
    bool pairReleases;  // the server sends repeats as release/press pairs
    std::vector<std::vector<XKey>> events;
    Events notes;
    std::vector<int> shifts;
};

TEST(HeldKeys, RepeatsOfAHeldKeyPlayNothing) {
    const Case cases[] = {
        {"presses only (detectable auto-repeat)", false,
         {{down(Qt::Key_Z, "z", kZ, 100), down(Qt::Key_Z, "z", kZ, 760), down(Qt::Key_Z, "z", kZ, 800),
           up(Qt::Key_Z, "z", kZ, 3100)}},
         {"on C3 0.8", "off C3"}, {}},
        {"release/press pairs with equal time stamps", true,
         {{down(Qt::Key_Z, "z", kZ, 100)}, repeatPair(Qt::Key_Z, "z", kZ, 760), repeatPair(Qt::Key_Z, "z", kZ, 800),
          repeatPair(Qt::Key_Z, "z", kZ, 840), {up(Qt::Key_Z, "z", kZ, 3100)}},
         {"on C3 0.8", "off C3"}, {}},
        {"unequal time stamps are two strikes", true,
         {{down(Qt::Key_Z, "z", kZ, 100), up(Qt::Key_Z, "z", kZ, 200), down(Qt::Key_Z, "z", kZ, 201),
           up(Qt::Key_Z, "z", kZ, 300)}},
         {"on C3 0.8", "off C3", "on C3 0.8", "off C3"}, {}},
        {"Shift pressed while 2 repeats: the key types @ but is the same key", true,
         {{down(Qt::Key_2, "2", k2, 100)}, repeatPair(Qt::Key_2, "2", k2, 760),
          repeatPair(Qt::Key_At, "@", k2, 800, Qt::ShiftModifier), {up(Qt::Key_At, "@", k2, 900, Qt::ShiftModifier)}},
         {"on C#4 0.8", "off C#4"}, {}},
        {"two keys interleaved: only the last one repeats", true,
         {{down(Qt::Key_Z, "z", kZ, 100), down(Qt::Key_X, "x", kX, 150)}, repeatPair(Qt::Key_X, "x", kX, 810),
          {up(Qt::Key_Z, "z", kZ, 830)}, repeatPair(Qt::Key_X, "x", kX, 850), {up(Qt::Key_X, "x", kX, 900)}},
         {"on C3 0.8", "on D3 0.8", "off C3", "off D3"}, {}},
        {"two keys interleaved, presses only", false,
         {{down(Qt::Key_Z, "z", kZ, 100), down(Qt::Key_X, "x", kX, 150), down(Qt::Key_X, "x", kX, 810),
           up(Qt::Key_Z, "z", kZ, 830), down(Qt::Key_X, "x", kX, 850), up(Qt::Key_X, "x", kX, 900)}},
         {"on C3 0.8", "on D3 0.8", "off C3", "off D3"}, {}},
        {"a held arrow moves one octave", true,
         {{down(Qt::Key_Left, "", kLeft, 100)}, repeatPair(Qt::Key_Left, "", kLeft, 760),
          repeatPair(Qt::Key_Left, "", kLeft, 800), {up(Qt::Key_Left, "", kLeft, 900)}},
         {}, {-1}},
        {"a held arrow moves one octave, presses only", false,
         {{down(Qt::Key_Left, "", kLeft, 100), down(Qt::Key_Left, "", kLeft, 760), up(Qt::Key_Left, "", kLeft, 900)}},
         {}, {-1}},
        {"held Space keeps sustaining", true,
         {{down(Qt::Key_Space, " ", kSpace, 100), down(Qt::Key_Z, "z", kZ, 120), up(Qt::Key_Z, "z", kZ, 200)},
          repeatPair(Qt::Key_Space, " ", kSpace, 760), repeatPair(Qt::Key_Space, " ", kSpace, 800),
          {up(Qt::Key_Space, " ", kSpace, 900)}},
         {"on C3 0.8", "off C3"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig;
        rig.input->keyRepeats().setPairReleases(c.pairReleases);
        Events heard;
        for (const std::vector<XKey>& burst : c.events) {
            for (const XKey& k : burst)
                rig.sendKey(k.press ? QEvent::KeyPress : QEvent::KeyRelease, k.key, k.text, k.modifiers, false,
                            k.scanCode, k.time);
            // The window system's next burst comes later than a release waits.
            rig.audio.play(KeyRepeatFilter::kPairWindowMs + 5);
            const Events now = rig.takeEvents();
            heard.insert(heard.end(), now.begin(), now.end());
        }
        EXPECT_EQ(heard, c.notes);
        EXPECT_EQ(rig.shifts, c.shifts);
        EXPECT_FALSE(rig.input->sustainActive);
        EXPECT_TRUE(rig.input->activeKeys.empty());
    }
}

TEST(HeldKeys, APairedReleaseWaitsOnlyBriefly) {
    InputRig rig;
    rig.input->keyRepeats().setPairReleases(true);
    rig.sendKey(QEvent::KeyPress, Qt::Key_Z, "z", {}, false, kZ, 100);
    rig.sendKey(QEvent::KeyRelease, Qt::Key_Z, "z", {}, false, kZ, 400);
    EXPECT_EQ(rig.takeEvents(), Events{"on C3 0.8"});
    rig.audio.play(KeyRepeatFilter::kPairWindowMs + 1);
    EXPECT_EQ(rig.takeEvents(), Events{"off C3"});
    EXPECT_TRUE(rig.activeKeys().empty());
}

// Records whether each key press that reaches a widget is marked as a repeat.
struct RepeatWatcher : QObject {
    std::vector<bool> repeats;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) repeats.push_back(static_cast<QKeyEvent*>(event)->isAutoRepeat());
        return false;
    }
};

// With detectable auto-repeat X11 sends a held key as presses only, none of
// them marked; past the first, they reach the focused control (and the
// application's shortcuts) marked as repeats.
TEST(HeldKeys, UnmarkedRepeatsReachTheFocusedControlMarked) {
    InputRig rig;
    auto* slider = rig.doc.byId("octave-shift").as<ui::Range>();
    ASSERT_NE(slider, nullptr);
    slider->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), slider);
    RepeatWatcher watcher;
    slider->installEventFilter(&watcher);
    constexpr quint32 kRight = 114;
    for (quint64 t : {100, 760, 800, 840})
        rig.sendKey(QEvent::KeyPress, Qt::Key_Right, "", {}, false, kRight, t);
    rig.sendKey(QEvent::KeyRelease, Qt::Key_Right, "", {}, false, kRight, 900);
    EXPECT_EQ(rig.input->octaveShift, 1);
    EXPECT_EQ(watcher.repeats, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(slider->rangeValue(), 3);  // from 0, one step per repeat
    slider->removeEventFilter(&watcher);
}

void clickOn(QWidget* w) {
    const QPointF at = w->rect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, w->mapTo(w->window(), at), w->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(w, &event);  // sendEvent would clear the mark
    }
    settle();
}

// A selector picked with the mouse keeps focus; typing note keys must play
// them and not search its options ("c" would pick Chaos, "e" Ember).
TEST(HeldKeys, NoteKeysNeverDriveTheFocusedSelector) {
    InputRig rig;
    for (const char* id : {"expression-mode", "theme-select"}) {
        SCOPED_TRACE(id);
        auto* selector = rig.doc.byId(id).as<ui::Selector>();
        ASSERT_NE(selector, nullptr);
        clickOn(selector);
        if (selector->view()->isVisible()) selector->hidePopup();
        settle();
        ASSERT_EQ(QApplication::focusWidget(), selector);
        const QString before = selector->value();
        int changes = 0;
        QObject::connect(selector, &ui::Selector::userChanged, [&] { ++changes; });
        rig.tap("c");
        rig.tap("e");
        rig.press(Qt::Key_Space);
        rig.press(Qt::Key_Space, true);
        rig.release(Qt::Key_Space);
        EXPECT_EQ(selector->value(), before);
        EXPECT_EQ(changes, 0);
        EXPECT_FALSE(selector->view()->isVisible());
        EXPECT_EQ(rig.takeEvents(), (Events{"on E3 0.8", "off E3", "on E4 0.8", "off E4"}));
        // A key that plays nothing still reaches it: "f" searches Filter or Forest.
        rig.tap("f");
        EXPECT_NE(selector->value(), before);
        selector->setValue(before);
    }
}

}  // namespace
}  // namespace lido::test
