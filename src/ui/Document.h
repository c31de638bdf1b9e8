#pragma once

#include "ui/Element.h"

#include <QPointer>

namespace lido::ui {

// Finds the elements of one widget tree by id (objectName) and by class.
class Document {
public:
    explicit Document(QWidget* root = nullptr) : m_root(root) {}

    Element root() const { return Element(m_root.data()); }
    // The first element in document order with that id; a null Element if none.
    Element byId(const QString& id) const;
    // Every element carrying the class, in document order.
    QList<Element> byClass(const QString& className) const;
    // The keyboard focus is in a selector or a range (where typed keys belong
    // to the control, not to the instrument).
    bool focusInFormControl() const;

private:
    QPointer<QWidget> m_root;
};

}  // namespace lido::ui
