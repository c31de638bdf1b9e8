/*
 * Plays an automation script against the live window, one step per scheduler turn, and writes
 * results to out and failures to err. start queues runNext with a zero delay. runNext takes the
 * next step, turns Wait into a delayed runNext and Quit into finish(0), and hands every other step
 * to run. run finds the step's target and acts on it or prints what it shows. The first step that
 * returns a message ends the run with finish(1); finish sets done_, so any runNext already queued
 * returns at once.
 */
#include "host/AutomationRunner.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFileInfo>
#include <QPixmap>
#include <QTextStream>
#include <QWidget>

#include "host/ProcessStats.h"
#include "time/Scheduler.h"
#include "ui/CanvasWidget.h"
#include "ui/Document.h"
#include "ui/Element.h"

namespace lido {

namespace {

// The text an element shows, whatever kind of widget it is.
std::optional<QString> shownText(const QWidget* w) {
    // The first valid property wins, so a widget that has both a text and a value reports its
    // text.
    for (const char* property : {"text", "currentText", "plainText", "value"}) {
        const QVariant v = w->property(property);
        if (v.isValid()) return v.toString();
    }
    return std::nullopt;
}

QString sizeText(const QSize& size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

QString rectText(const QRect& r) {
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Where each shown element lies in the window, in logical pixels, and the
// part of it its containers leave in sight, once scrolled to where a
// scrolling panel has it. Canvases add the size of their drawing in image
// pixels.
void printLayout(QWidget* window, QTextStream& out) {
    out << "layout.device_pixel_ratio: " << window->devicePixelRatioF() << Qt::endl;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const QString id = w->objectName();
        // Skips unnamed widgets, Qt's internal "qt_" children, widgets hidden within the window,
        // and zero-size widgets.
        if (id.isEmpty() || id.startsWith(QLatin1String("qt_")) || !w->isVisibleTo(window) || w->size().isEmpty())
            continue;
        // rect is in window coordinates. shown starts as all of it and is cut by each ancestor up
        // to, but not including, the window.
        const QRect rect(w->mapTo(window, QPoint(0, 0)), w->size());
        QRect shown = rect;
        for (QWidget* up = w->parentWidget(); up && up != window; up = up->parentWidget()) {
            const QRect room(up->mapTo(window, QPoint(0, 0)), up->size());
            const auto* scroll = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
            // For example, a child 400 pixels tall in a viewport 200 pixels tall keeps its full
            // height here; only a horizontal overhang is cut.
            if (scroll && scroll->viewport() == up) {
                // Scrolled up or down into the panel's sight: only its width cuts.
                shown &= QRect(room.x(), shown.y(), room.width(), shown.height());
            } else if (qobject_cast<const QAbstractScrollArea*>(up)) {
                // What scrolls into sight there, at the panel's top.
                shown = QRect(shown.x(), room.y(), shown.width(), std::min(shown.height(), room.height())) & room;
            } else {
                // Any other container clips normally, which leaves shown empty when the element
                // lies wholly outside it.
                shown &= room;
            }
        }
        // Prints the id, then x, y, width and height of the full rectangle and of the part in
        // sight.
        out << "layout: " << id << ' ' << rectText(rect) << ' ' << rectText(shown) << Qt::endl;
        if (auto* canvas = qobject_cast<ui::CanvasWidget*>(w))
            out << "canvas: " << id << ' ' << sizeText(canvas->clientSize()) << ' ' << sizeText(canvas->drawingSize())
                << Qt::endl;
    }
}

}  // namespace

AutomationRunner::AutomationRunner(AutomationScript script, QWidget* window, Scheduler& scheduler,
                                   QTextStream& out, QTextStream& err, std::function<void(int)> finished)
    : script_(std::move(script)),
      window_(window),
      scheduler_(scheduler),
      out_(out),
      err_(err),
      finished_(std::move(finished)) {}

// With zero delay, the first step runs on a later scheduler turn, not inside start.
void AutomationRunner::start() {
    scheduler_.setTimeout(0, [this] { runNext(); });
}

void AutomationRunner::finish(int status) {
    // done_ is set before the callback, so a step queued before the run ended does nothing when it
    // fires.
    done_ = true;
    if (finished_) finished_(status);
}

void AutomationRunner::runNext() {
    if (done_ || next_ >= script_.steps.size()) return;
    // next_ advances before the step runs, so each step is taken once even if it fails.
    const AutomationStep& step = script_.steps[next_++];
    if (step.kind == AutomationStep::Kind::Quit) {
        finish(0);
        return;
    }
    if (step.kind == AutomationStep::Kind::Wait) {
        // Wait never goes through run; the delay itself is the whole step.
        scheduler_.setTimeout(step.ms, [this] { runNext(); });
        return;
    }
    const QString failure = run(step);
    if (!failure.isEmpty()) {
        // The step's line number lets the message point back into the script.
        err_ << "automation: line " << step.line << ": " << failure << Qt::endl;
        finish(1);
        return;
    }
    // The next step is scheduled rather than called, so runNext never recurses through a long
    // script.
    scheduler_.setTimeout(0, [this] { runNext(); });
}

QWidget* AutomationRunner::findElement(const QString& id) const {
    // Lookup order is the window itself, then the main window's document, then other top-level
    // windows; the first match wins.
    if (window_->objectName() == id) return window_;
    // A part of the screen not built yet is built to be found.
    if (auto* w = ui::Document(window_).byId(id).widget()) return w;
    // Elements may also live in other top-level windows, such as dialogs.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window_) continue;
        if (top->objectName() == id) return top;
        if (auto* w = top->findChild<QWidget*>(id)) return w;
    }
    return nullptr;
}

// Attributes of screen elements are kept as "attr:NAME" properties.
QWidget* AutomationRunner::findElementByAttribute(const QString& name, const QString& value) const {
    // Searches only the main window's descendants, not the window itself or dialogs. Because an
    // absent property reads as an empty string, an empty value matches the first widget that lacks
    // the attribute.
    const QByteArray property = "attr:" + name.toUtf8();
    for (QWidget* w : window_->findChildren<QWidget*>())
        if (w->property(property.constData()).toString() == value) return w;
    return nullptr;
}

QString AutomationRunner::run(const AutomationStep& step) {
    using Kind = AutomationStep::Kind;
    switch (step.kind) {
    case Kind::Click: {
        QWidget* element = findElement(step.target);
        if (!element) return QStringLiteral("no element '%1'").arg(step.target);
        return clickElement(element);
    }
    case Kind::Select: {
        QWidget* element = findElement(step.target);
        if (!element) return QStringLiteral("no element '%1'").arg(step.target);
        ui::Element selector(element);
        // The option's value must equal step.text exactly. If no option matches, nothing is set
        // and the step fails.
        for (int i = 0; i < selector.optionCount(); ++i) {
            if (selector.optionValue(i) != step.text) continue;
            selector.setValueAsUser(step.text);
            return {};
        }
        return QStringLiteral("'%1' has no option '%2'").arg(step.target, step.text);
    }
    case Kind::Drop: {
        // Here the target is a file path. It must exist, and its absolute path is sent as a file
        // URL, as if the file had been dragged in.
        const QFileInfo file(step.target);
        if (!file.exists()) return QStringLiteral("no file %1").arg(step.target);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file.absoluteFilePath())});
        // Both events land at the window's centre: an 800x600 window gets (400, 300).
        const QPointF centre(window_->width() / 2.0, window_->height() / 2.0);
        // The enter event is sent first so the window can take the drag; only the drop event's
        // acceptance decides success.
        QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_, &enter);
        QDropEvent drop(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_, &drop);
        if (!drop.isAccepted()) return QStringLiteral("the window did not take %1").arg(step.target);
        return {};
    }
    case Kind::ClickAttr: {
        QWidget* element = findElementByAttribute(step.target, step.text);
        if (!element) return QStringLiteral("no element with %1=%2").arg(step.target, step.text);
        return clickElement(element);
    }
    case Kind::Key:
    case Kind::KeyDown:
    case Kind::KeyUp: {
        QWindow* target = keyboardWindow(window_);
        // Key sends a whole keystroke, while KeyDown and KeyUp send one half each, so a held key
        // stays down until a matching KeyUp step.
        if (step.kind == Kind::Key) sendKeyStroke(target, step.key);
        else if (step.kind == Kind::KeyDown) sendKeyPress(target, step.key);
        else sendKeyRelease(target, step.key);
        return {};
    }
    case Kind::MouseMove:
        sendMouseMove(window_, QPoint(step.x, step.y));
        return {};
    case Kind::ResizeWindow:
        // For this step, x and y carry the new width and height.
        window_->resize(step.x, step.y);
        return {};
    case Kind::ExpectText:
    case Kind::PrintText: {
        const QWidget* element = findElement(step.target);
        if (!element) return QStringLiteral("no element '%1'").arg(step.target);
        const auto text = shownText(element);
        // A widget with none of the four properties fails both ExpectText and PrintText.
        if (!text) return QStringLiteral("'%1' shows no text").arg(step.target);
        if (step.kind == Kind::PrintText) {
            out_ << "text." << step.target << ": " << *text << Qt::endl;
            return {};
        }
        // The comparison is exact and case-sensitive.
        if (*text != step.text)
            return QStringLiteral("'%1' shows \"%2\", expected \"%3\"").arg(step.target, *text, step.text);
        return {};
    }
    case Kind::Screenshot: {
        const QFileInfo file(step.target);
        // Creates the screenshot's folder first, with any missing parent folders.
        if (!file.dir().mkpath(QStringLiteral("."))) return QStringLiteral("cannot create %1").arg(file.path());
        // The file is always written as PNG, whatever its extension.
        if (!window_->grab().save(step.target, "PNG")) return QStringLiteral("cannot write %1").arg(step.target);
        return {};
    }
    case Kind::PrintWindow: {
        QStringList icons;
        // Each size the window icon offers, such as "16x16 32x32", or "none" when it offers none.
        for (const QSize& size : window_->windowIcon().availableSizes()) icons << sizeText(size);
        out_ << "window.id: " << window_->objectName() << Qt::endl
             << "window.title: " << window_->windowTitle() << Qt::endl
             << "window.size: " << sizeText(window_->size()) << Qt::endl
             << "window.icon: " << (icons.isEmpty() ? QStringLiteral("none") : icons.join(QLatin1Char(' '))) << Qt::endl;
        return {};
    }
    case Kind::PrintLayout:
        printLayout(window_, out_);
        return {};
    case Kind::PrintRss: {
        const double mb = residentMemoryMb();
        // A negative value is treated as memory use that cannot be measured, and fails the step.
        if (mb < 0) return QStringLiteral("resident memory is unknown on this system");
        // Prints one decimal place: 123.46 prints as 123.5.
        out_ << "rss_mb: " << QString::number(mb, 'f', 1) << Qt::endl;
        return {};
    }
    // These kinds never reach run, because runNext handles both itself.
    case Kind::Wait:
    case Kind::Quit:
        break;
    }
    return {};
}

}  // namespace lido
