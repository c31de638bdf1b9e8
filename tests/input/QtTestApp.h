#pragma once

#include <QApplication>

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

}  // namespace lido::test
