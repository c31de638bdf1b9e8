#pragma once

#include "ui/Element.h"

#include <QPointer>

#include <functional>

namespace lido::ui {

// Finds the elements of one widget tree by id (objectName) and by class.
class Document {
public:
    explicit Document(QWidget* root = nullptr) : m_root(root) {}

    Element root() const { return Element(m_root.data()); }
    // The first element in document order with that id; a null Element if none.
    // An element of a part not built yet (DeferredPanels) builds the part.
    Element byId(const QString& id) const;
    // The same, but a part not built yet stays unbuilt (and the element null).
    Element byIdIfBuilt(const QString& id) const;
    // Runs then once the element with that id exists: now, unless it belongs
    // to a part not built yet.
    void whenBuilt(const QString& id, std::function<void()> then) const;
    // Every element carrying the class, in document order.
    QList<Element> byClass(const QString& className) const;
    // The keyboard focus is in a selector or a range (where typed keys belong
    // to the control, not to the instrument).
    bool focusInFormControl() const;

private:
    QPointer<QWidget> m_root;
};

}  // namespace lido::ui
