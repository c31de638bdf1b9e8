/*
 * Gives a key event's typed character in lower case, or its ASCII key code when the text is
 * unprintable.
 */
#include "input/KeyValue.h"

#include <QKeyEvent>

#include <algorithm>

namespace lido {

std::string lowerCaseKeyValue(const QKeyEvent& event) {
    const QString text = event.text();
    const bool typesText = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
    if (typesText) return text.toLower().toStdString();
    const int key = event.key();
    // Codes 0x21 to 0x7e are printable ASCII keys, so Ctrl+Z's control character becomes "z".
    if (key > 0x20 && key < 0x7f) return QString(QChar(key)).toLower().toStdString();
    return {};
}

}  // namespace lido
