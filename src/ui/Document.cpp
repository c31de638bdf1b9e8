#include "ui/Document.h"

#include "ui/ClassList.h"
#include "ui/DeferredPanels.h"
#include "ui/FormControls.h"

#include <QApplication>
#include <QHash>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace lido::ui {

namespace {

// Children are kept in stacking order; where that differs from the order
// they were laid out in (black keys stacked over white ones), they carry a
// "documentIndex".
QObjectList inDocumentOrder(const QWidget* w)
{
    const QObjectList& children = w->children();
    // Each child's place is read once: a dynamic property is found by name.
    QList<std::pair<int, QObject*>> placed;
    placed.reserve(children.size());
    bool reordered = false;
    for (QObject* child : children) {
        const int index = child->property("documentIndex").toInt();
        reordered = reordered || index != 0;
        placed.append({index, child});
    }
    if (!reordered)
        return children;
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QObjectList ordered;
    ordered.reserve(placed.size());
    for (const auto& entry : placed)
        ordered.append(entry.second);
    return ordered;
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

Element Document::byIdIfBuilt(const QString& id) const
{
    if (!m_root || id.isEmpty())
        return {};
    if (m_root->objectName() == id)
        return Element(m_root.data());
    return Element(IdIndex::of(m_root.data()).find(m_root.data(), id));
}

Element Document::byId(const QString& id) const
{
    Element found = byIdIfBuilt(id);
    if (found.exists() || !m_root || id.isEmpty())
        return found;
    DeferredPanels* parts = DeferredPanels::find(m_root.data());
    if (parts && parts->buildHolderOf(id))
        return byIdIfBuilt(id);
    return found;
}

void Document::whenBuilt(const QString& id, std::function<void()> then) const
{
    if (DeferredPanels* parts = DeferredPanels::find(m_root.data()))
        parts->whenBuilt(id, std::move(then));
    else
        then();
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
