#pragma once

#include <QApplication>

namespace lido::test {

// One QApplication for the whole test run, made by whichever test needs it
// first; never destroyed, since Qt's input devices do not survive being torn
// down at exit.
inline void ensureApp() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

}  // namespace lido::test
