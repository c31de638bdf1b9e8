#pragma once

#include <functional>

#include "host/AutomationScript.h"

class QTextStream;
class QWidget;

namespace lido {

class Scheduler;

// Runs an automation script on the UI thread, one step per turn of the
// event loop (a wait holds the next step back for its time), against the
// window and the widgets in it. Printing commands write to out; a failing
// step writes why to err and finishes with status 1, quit finishes with
// status 0. At the end of a script without quit the application simply
// keeps running.
class AutomationRunner {
public:
    AutomationRunner(AutomationScript script, QWidget* window, Scheduler& scheduler, QTextStream& out,
                     QTextStream& err, std::function<void(int status)> finished);

    void start();

private:
    void runNext();
    // Empty when the step succeeded, else why it failed.
    QString run(const AutomationStep& step);
    QWidget* findElement(const QString& id) const;
    QWidget* findElementByAttribute(const QString& name, const QString& value) const;
    void finish(int status);

    AutomationScript script_;
    QWidget* window_;
    Scheduler& scheduler_;
    QTextStream& out_;
    QTextStream& err_;
    std::function<void(int)> finished_;
    qsizetype next_ = 0;
    bool done_ = false;
};

}  // namespace lido
