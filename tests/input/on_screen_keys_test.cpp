// Pointer presses on the on-screen keys.
#include "InputRig.h"

namespace lido::test {
namespace {

// Mouse events as the key row receives them (its keys let them through).
struct Pointer {
    InputRig& rig;
    Qt::MouseButtons held = Qt::NoButton;

    QPoint on(const char* note) const {
        const QRect k = rig.key(note).widget()->geometry();
        // Low on the key: below where black keys reach over white ones.
        return rig.key(note).hasClass("black") ? k.center() : QPoint(k.center().x(), k.bottom() - 4);
    }
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button) {
        ui::KeyboardWidget* row = rig.window.keyboard();
        QMouseEvent event(type, QPointF(at), QPointF(row->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(row, &event);
    }
    void moveTo(QPoint at) { send(QEvent::MouseMove, at, Qt::NoButton); }
    void press(QPoint at) {
        held = Qt::LeftButton;
        send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    }
    void release(QPoint at) {
        held = Qt::NoButton;
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton);
    }
};

TEST(OnScreenKeys, PressAndReleasePlayTheKeysNote) {
    InputRig rig;
    Pointer pointer{rig};
    pointer.moveTo(pointer.on("E3"));
    pointer.press(pointer.on("E3"));
    EXPECT_EQ(rig.takeEvents(), Events{"on E3 0.8"});
    EXPECT_EQ(rig.activeKeys(), std::vector<std::string>{"E3"});
    pointer.release(pointer.on("E3"));
    EXPECT_EQ(rig.takeEvents(), Events{"off E3"});
    EXPECT_TRUE(rig.activeKeys().empty());

    // A black key wins over the white keys beneath it.
    pointer.press(pointer.on("F#4"));
    pointer.release(pointer.on("F#4"));
    EXPECT_EQ(rig.takeEvents(), (Events{"on F#4 0.8", "off F#4"}));
    // They are not computer keys.
    EXPECT_TRUE(rig.input->activeKeys.empty());
}

TEST(OnScreenKeys, TheyTakeNoPartInSustain) {
    InputRig rig;
    Pointer pointer{rig};
    rig.press(Qt::Key_Space);
    pointer.press(pointer.on("C4"));
    pointer.release(pointer.on("C4"));
    EXPECT_EQ(rig.takeEvents(), (Events{"on C4 0.8", "off C4"}));
    EXPECT_TRUE(rig.input->sustainedNotes.empty());
    rig.release(Qt::Key_Space);
    EXPECT_TRUE(rig.events.empty());
}

TEST(OnScreenKeys, DraggingAcrossKeysEndsEachKeyAsThePointerLeavesIt) {
    InputRig rig;
    Pointer pointer{rig};
    pointer.press(pointer.on("C3"));
    pointer.moveTo(pointer.on("D3"));
    EXPECT_EQ(rig.takeEvents(), (Events{"on C3 0.8", "off C3"}));
    EXPECT_TRUE(rig.activeKeys().empty());
    // Releasing over the second key sends its note-off, though it never started.
    pointer.release(pointer.on("D3"));
    EXPECT_EQ(rig.takeEvents(), Events{"off D3"});

    // Dragged off the row: the key ends as the pointer leaves it.
    pointer.press(pointer.on("A3"));
    pointer.moveTo(QPoint(-50, -50));
    pointer.release(QPoint(-50, -50));
    EXPECT_EQ(rig.takeEvents(), (Events{"on A3 0.8", "off A3"}));
}

TEST(OnScreenKeys, PassingOverKeysWithoutAPressSendsNothing) {
    InputRig rig;
    Pointer pointer{rig};
    rig.press("z");  // C3 held on the computer keyboard
    rig.takeEvents();
    for (const char* note : {"C3", "D3", "E3", "C3"}) pointer.moveTo(pointer.on(note));
    pointer.moveTo(QPoint(-50, -50));
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(rig.activeKeys(), std::vector<std::string>{"C3"});

    // The same after a press that was released off the row.
    pointer.press(pointer.on("G3"));
    pointer.moveTo(QPoint(-50, -50));
    pointer.release(QPoint(-50, -50));
    rig.takeEvents();
    pointer.moveTo(pointer.on("C3"));
    pointer.moveTo(pointer.on("D3"));
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(rig.activeKeys(), std::vector<std::string>{"C3"});
}

}  // namespace
}  // namespace lido::test
