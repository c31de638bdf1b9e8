#pragma once

#include <QList>
#include <QString>

#include "host/SyntheticInput.h"

namespace lido {

// One line of an automation script.
struct AutomationStep {
    enum class Kind { Wait, Click, ClickAttr, ResizeWindow, Select, Drop, Key, KeyDown, KeyUp, MouseMove, ExpectText, PrintText, Screenshot, PrintWindow, PrintLayout, PrintRss, Quit };

    Kind kind = Kind::Quit;
    int line = 0;       // 1-based line in the script
    double ms = 0;      // wait
    QString target;     // click, select, expect-text, print-text: element id; screenshot, drop: file path
    QString text;       // expect-text: the text expected; select: the value; key: the key as written; click-attr: the value
    KeyStroke key;      // key, key-down, key-up
    int x = 0, y = 0;   // mouse-move; resize-window: width and height
};

// A script for the automation channel, one command a line; blank lines and
// lines starting with '#' are skipped:
//   wait MS             let the application run for MS milliseconds
//   click ID            click the centre of the element with that id
//   select ID VALUE     choose the option with that value in a selector, as
//                       a user would (its change handler runs); no VALUE: the
//                       option with the empty value
//   drop FILE           drop the file on the window, as from a file manager
//   click-attr NAME VALUE  click the first element whose attribute NAME is VALUE
//                       ("click-attr data-instrument guitar")
//   key TEXT            type one key into the focused widget ("a", "Space", "Shift+F")
//   key-down TEXT       press a key and hold it; key-up TEXT releases it
//   mouse-move X Y      move the pointer to window coordinates X, Y
//   resize-window W H   make the window W x H pixels, as a user dragging its edge
//   expect-text ID TEXT fail unless the element shows exactly TEXT
//   print-text ID       print "text.ID: <its text>"
//   screenshot PATH     save the window as a PNG
//   print-window        print the window's id, title, size and icon size
//   print-rss           print the resident memory in MiB
//   quit                leave the application with status 0
struct AutomationScript {
    QList<AutomationStep> steps;
    QString error;  // the first line that is not a command, with its number

    bool ok() const { return error.isEmpty(); }

    static AutomationScript parse(const QString& text);
    static AutomationScript load(const QString& path);
};

}  // namespace lido
