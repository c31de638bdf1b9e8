#pragma once

#include "ui/Document.h"

namespace lido {

class StoredSettings;

// The card-by-card tour over the screen. Open only from `show`, always at the
// first card; closed by DONE on the last card or SKIP, both of which mark it
// seen. The rest of the application keeps running underneath.
class Tutorial {
public:
    Tutorial(ui::Document document, StoredSettings& stored);

    // Opens the overlay at the first card; does nothing without the overlay.
    void show();
    // Start-up, once audio runs: shows the tutorial unless it was seen.
    void showIfNotSeen();
    // The header's "?" button forgets that the tutorial was seen, then shows it.
    void attachTrigger();

    bool isOpen() const;
    int cardIndex() const { return m_index; }

private:
    void next();
    void render();
    void finish();

    ui::Document m_document;
    StoredSettings& m_stored;
    int m_index = 0;
};

}  // namespace lido
