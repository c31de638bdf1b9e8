/*
 * Turns the text of an automation script into a list of steps, stopping at the first bad line.
 * parse splits the text into lines, skips blank lines and lines starting with '#', takes the first
 * whitespace-separated word as the command name and looks it up in the command table. It then
 * hands the rest of the line to readArguments, which fills the step's fields for that kind. An
 * unknown name or a bad argument sets error to the line number, the problem and the line, and
 * empties the steps, so a script either parses whole or runs nothing. load reads a file as UTF-8
 * and parses it, or reports why the file could not be read.
 */
#include "host/AutomationScript.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace lido {

namespace {

using Kind = AutomationStep::Kind;

struct CommandName {
    const char* name;
    Kind kind;
};

constexpr CommandName kCommands[] = {
    {"wait", Kind::Wait},
    {"click", Kind::Click},
    {"click-attr", Kind::ClickAttr},
    {"key", Kind::Key},
    {"key-down", Kind::KeyDown},
    {"key-up", Kind::KeyUp},
    {"mouse-move", Kind::MouseMove},
    {"resize-window", Kind::ResizeWindow},
    {"expect-text", Kind::ExpectText},
    {"print-text", Kind::PrintText},
    {"screenshot", Kind::Screenshot},
    {"print-window", Kind::PrintWindow},
    {"print-layout", Kind::PrintLayout},
    {"print-rss", Kind::PrintRss},
    {"quit", Kind::Quit},
    {"select", Kind::Select},
    {"drop", Kind::Drop},
};

// True only for a non-empty string with no whitespace, so an empty id or one like "a b" is
// refused.
bool isSingleWord(const QString& s) {
    static const QRegularExpression space(QStringLiteral("\\s"));
    return !s.isEmpty() && !s.contains(space);
}

// Fills step from the arguments of its command; returns what is wrong.
QString readArguments(AutomationStep& step, const QString& args) {
    switch (step.kind) {
    case Kind::Wait: {
        bool number = false;
        // isfinite keeps out any non-finite value the conversion yields, and a negative wait is
        // refused, so ms is always a finite number of at least zero.
        step.ms = args.toDouble(&number);
        if (!number || !std::isfinite(step.ms) || step.ms < 0)
            return QStringLiteral("wait needs a number of milliseconds, not \"%1\"").arg(args);
        return {};
    }
    case Kind::Click:
    case Kind::PrintText:
        step.target = args;
        return isSingleWord(args) ? QString() : QStringLiteral("needs one element id");
    case Kind::ClickAttr: {
        // Empty parts are dropped, so extra spaces between the two words are fine, but a value
        // containing a space makes three parts and fails.
        const QStringList parts = args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 2) return QStringLiteral("click-attr takes an attribute name and a value");
        step.target = parts[0];
        step.text = parts[1];
        return {};
    }
    case Kind::MouseMove:
    case Kind::ResizeWindow: {
        const QStringList parts = args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool okX = false, okY = false;
        // Both flags stay false unless there are exactly two parts, so a wrong count and a
        // non-number give the same message; mouse-move accepts zero and negative coordinates,
        // resize-window does not.
        if (parts.size() == 2) {
            step.x = parts[0].toInt(&okX);
            step.y = parts[1].toInt(&okY);
        }
        if (!okX || !okY) return QStringLiteral("takes two whole numbers");
        if (step.kind == Kind::ResizeWindow && (step.x <= 0 || step.y <= 0))
            return QStringLiteral("a window size must be positive");
        return {};
    }
    case Kind::KeyDown:
    case Kind::KeyUp:
    case Kind::Key: {
        // The key is kept as written for messages and parsed here once, so an unknown key fails
        // the whole script at parse time instead of during the run.
        step.text = args;
        const auto stroke = parseKeyStroke(args);
        if (!stroke) return QStringLiteral("unknown key \"%1\"").arg(args);
        step.key = *stroke;
        return {};
    }
    case Kind::ExpectText: {
        // Only the first space separates id from text, and the rest is the expected text verbatim
        // with inner spaces kept: "expect-text status Ready to play" expects "Ready to play"; with
        // no space the expected text is empty.
        const qsizetype split = args.indexOf(QLatin1Char(' '));
        step.target = split < 0 ? args : args.left(split);
        step.text = split < 0 ? QString() : args.mid(split + 1);
        return step.target.isEmpty() ? QStringLiteral("needs an element id and a text") : QString();
    }
    case Kind::Select: {
        const qsizetype split = args.indexOf(QLatin1Char(' '));
        step.target = split < 0 ? args : args.left(split);
        // Unlike expect-text, the value is trimmed; no value leaves it empty, which selects the
        // option with the empty value.
        step.text = split < 0 ? QString() : args.mid(split + 1).trimmed();
        return step.target.isEmpty() ? QStringLiteral("needs a selector id and a value") : QString();
    }
    case Kind::Drop:
    case Kind::Screenshot:
        step.target = args;
        return args.isEmpty() ? QStringLiteral("needs a file path") : QString();
    case Kind::PrintWindow:
    case Kind::PrintLayout:
    case Kind::PrintRss:
    case Kind::Quit:
        return args.isEmpty() ? QString() : QStringLiteral("takes no arguments");
    }
    return {};
}

}  // namespace

AutomationScript AutomationScript::parse(const QString& text) {
    AutomationScript script;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;

        // The name ends at the first whitespace of any kind, tab included, so "wait\t100" gives
        // name "wait" and args "100".
        const qsizetype split = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
        const QString name = split < 0 ? trimmed : trimmed.left(split);
        const QString args = split < 0 ? QString() : trimmed.mid(split + 1).trimmed();

        AutomationStep step;
        // 1-based and counting the skipped blank and comment lines, so the number matches the line
        // in the file.
        step.line = i + 1;
        bool known = false;
        for (const CommandName& command : kCommands) {
            if (name == QLatin1String(command.name)) {
                step.kind = command.kind;
                known = true;
            }
        }
        const QString problem =
            known ? readArguments(step, args) : QStringLiteral("unknown command \"%1\"").arg(name);
        if (!problem.isEmpty()) {
            script.error = QStringLiteral("line %1: %2: %3").arg(step.line).arg(problem, trimmed);
            // Steps parsed before the bad line are dropped too, so a failed script never runs
            // partway.
            script.steps.clear();
            return script;
        }
        script.steps.append(step);
    }
    return script;
}

AutomationScript AutomationScript::load(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives an empty script whose error names the path and the reason
    // Qt reports.
    if (!file.open(QIODevice::ReadOnly)) {
        AutomationScript script;
        script.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return script;
    }
    return parse(QString::fromUtf8(file.readAll()));
}

}  // namespace lido
