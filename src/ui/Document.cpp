#include "ui/Document.h"

#include "ui/ClassList.h"
#include "ui/FormControls.h"

#include <QApplication>
#include <QHash>
#include <QPointer>

#include <algorithm>

namespace lido::ui {

namespace {

// Children are kept in stacking order; where that differs from the order
// they were laid out in (black keys stacked over white ones), they carry a
// "documentIndex".
QObjectList inDocumentOrder(const QWidget* w)
{
    QObjectList children = w->children();
    std::stable_sort(children.begin(), children.end(), [](const QObject* a, const QObject* b) {
        return a->property("documentIndex").toInt() < b->property("documentIndex").toInt();
    });
    return children;
}

void collectByClass(QWidget* w, const QString& className, QList<Element>& found)
{
    for (QObject* child : inDocumentOrder(w)) {
        auto* childWidget = qobject_cast<QWidget*>(child);
        if (!childWidget || childWidget->isWindow())
            continue;
        if (hasClass(childWidget, className))
            found.append(Element(childWidget));
        collectByClass(childWidget, className, found);
    }
}

// Where each id was last found under one root. A search walks the whole
// tree, and the display loop asks for the same elements every frame; a
// remembered element is used while it still has that id under that root.
class IdIndex final : public QObject {
public:
    explicit IdIndex(QWidget* root) : QObject(root) { setObjectName(QLatin1String(kName)); }

    static IdIndex& of(QWidget* root)
    {
        for (QObject* child : root->children())
            if (auto* index = dynamic_cast<IdIndex*>(child))
                return *index;
        return *new IdIndex(root);
    }

    QWidget* find(QWidget* root, const QString& id)
    {
        const auto known = m_found.constFind(id);
        if (known != m_found.constEnd()) {
            QWidget* w = known->data();
            if (w && w->objectName() == id && root->isAncestorOf(w))
                return w;
        }
        QWidget* w = root->findChild<QWidget*>(id);
        if (w)
            m_found.insert(id, w);
        else
            m_found.remove(id);
        return w;
    }

private:
    static constexpr char kName[] = "lido-id-index";
    QHash<QString, QPointer<QWidget>> m_found;
};

}  // namespace

Element Document::byId(const QString& id) const
{
    if (!m_root || id.isEmpty())
        return {};
    if (m_root->objectName() == id)
        return Element(m_root.data());
    return Element(IdIndex::of(m_root.data()).find(m_root.data(), id));
}

QList<Element> Document::byClass(const QString& className) const
{
    QList<Element> found;
    if (!m_root)
        return found;
    if (hasClass(m_root.data(), className))
        found.append(Element(m_root.data()));
    collectByClass(m_root.data(), className, found);
    return found;
}

bool Document::focusInFormControl() const
{
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* w = focus; w; w = w->parentWidget())
        if (qobject_cast<Selector*>(w) || qobject_cast<Range*>(w))
            return true;
    return false;
}

}  // namespace lido::ui
