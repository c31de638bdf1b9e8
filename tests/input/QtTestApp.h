#pragma once

#include <QApplication>
#include <QElapsedTimer>

namespace lido::test {

// One application for the whole test program, made by the first test that
// needs it and kept to the end: Qt's input devices do not survive exit
// teardown.
inline void ensureInputApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "input_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Runs the event loop until done() holds or ms pass; says whether it held.
template <class Condition>
bool waitFor(Condition done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace lido::test
