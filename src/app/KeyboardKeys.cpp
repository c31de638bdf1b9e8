/*
 * Maps each kKeyLayout entry, in order, to a KeySpec at one octave shift.
 */
#include "app/KeyboardKeys.h"

#include "app/KeyLayout.h"

namespace lido {

std::vector<ui::KeySpec> keyboardKeys(int octaveShift) {
    std::vector<ui::KeySpec> keys;
    keys.reserve(kKeyLayout.size());
    for (const KeyLayoutEntry& k : kKeyLayout) {
        const QString note = QString::fromStdString(keyNote(k, octaveShift));
        // The fields are note, label, black flag and a tooltip such as "Press Z → C3".
        keys.push_back({note, k.label, k.black, QString("Press ") + k.label + " → " + note});
    }
    return keys;
}

}  // namespace lido
