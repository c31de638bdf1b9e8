#pragma once

#include <QString>

class QWidget;

namespace lido::ui {

// What a screen reader says for the screen's elements. Controls built from
// the tables are named from their labels as they are made; the few whose
// text alone would not do (symbols, bracketed choices, words used twice)
// are named here by id, once the screen stands.
void nameScreenElements(QWidget* root);

// "LID CONTROLS" -> "Lid controls", "VOLUME: " -> "Volume": the words a
// label shows, as a name is spoken.
QString spokenName(const QString& label);

// Sets the name and, when given, the description (a help text or tooltip).
void setSpokenName(QWidget* w, const QString& name, const QString& description = {});

// A control Tab stops at: while the keyboard put the focus on it, it carries
// the property focusVisible (the style sheet marks it, as a page's
// :focus-visible does); a button is then pressed with Return or Enter.
// Space stays the sustain key and letters stay notes wherever the focus is.
void makeTabStop(QWidget* control);

// How assistive technology sees the screen's own kinds of element: each
// on-screen key a button named after its note, pressed as a click on it
// would be; each selector named by its label with its choice as its value.
// Installed once per application.
void installScreenAccessibility();

}  // namespace lido::ui
