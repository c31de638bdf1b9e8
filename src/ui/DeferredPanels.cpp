#include "ui/DeferredPanels.h"

#include <QBoxLayout>
#include <QWidget>

namespace lido::ui {

namespace {

constexpr char kName[] = "lido-deferred-panels";

// The focus chain's nearest widget before w that takes the keyboard focus.
QWidget* focusableBefore(QWidget* w)
{
    for (QWidget* before = w->previousInFocusChain(); before && before != w; before = before->previousInFocusChain())
        if (before->focusPolicy() & Qt::TabFocus)
            return before;
    return nullptr;
}

}  // namespace

DeferredPanels::DeferredPanels(QWidget* root) : QObject(root)
{
    setObjectName(QLatin1String(kName));
    QAccessible::installActivationObserver(this);
}

DeferredPanels::~DeferredPanels()
{
    QAccessible::removeActivationObserver(this);
}

void DeferredPanels::accessibilityActiveChanged(bool active)
{
    if (active)
        buildAll();
}

DeferredPanels& DeferredPanels::on(QWidget* root)
{
    if (DeferredPanels* existing = root->findChild<DeferredPanels*>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new DeferredPanels(root);
}

DeferredPanels* DeferredPanels::find(const QWidget* root)
{
    if (!root)
        return nullptr;
    // Kept on the screen's root, which is where the screen's own lookups start.
    if (auto* direct = root->findChild<DeferredPanels*>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
        return direct;
    return root->findChild<DeferredPanels*>(QLatin1String(kName));
}

void DeferredPanels::add(const QStringList& ids, Build build)
{
    m_parts.push_back(Part{ids, std::move(build), false, {}});
    if (QAccessible::isActive())
        DeferredPanels::build(m_parts.back());
}

DeferredPanels::Part* DeferredPanels::holderOf(const QString& id)
{
    for (Part& part : m_parts)
        if (part.ids.contains(id))
            return &part;
    return nullptr;
}

bool DeferredPanels::isPending(const QString& id) const
{
    for (const Part& part : m_parts)
        if (!part.built && part.ids.contains(id))
            return true;
    return false;
}

void DeferredPanels::build(Part& part)
{
    // Marked first: a lookup from inside the build finds what is made.
    part.built = true;
    part.build();
    const auto then = std::move(part.then);
    part.then.clear();
    for (const auto& step : then)
        step();
}

bool DeferredPanels::buildHolderOf(const QString& id)
{
    Part* part = holderOf(id);
    if (!part || part->built)
        return false;
    build(*part);
    return true;
}

void DeferredPanels::buildAll()
{
    for (std::size_t i = 0; i < m_parts.size(); ++i)
        if (!m_parts[i].built)
            build(m_parts[i]);
}

void DeferredPanels::whenBuilt(const QString& id, std::function<void()> then)
{
    Part* part = holderOf(id);
    if (!part || part->built)
        then();
    else
        part->then.push_back(std::move(then));
}

DeferredPlace::DeferredPlace(QWidget* parent) : m_marker(new QWidget(parent))
{
    m_marker->hide();
    if (auto* column = qobject_cast<QBoxLayout*>(parent->layout()))
        column->addWidget(m_marker);
}

void DeferredPlace::place(QWidget* part)
{
    if (!m_marker)
        return;
    // Among its siblings where the marker stands: document order (and, for
    // layers laid over each other, stacking) follows the order of children.
    if (part->parentWidget() == m_marker->parentWidget())
        part->stackUnder(m_marker);
    QWidget* before = focusableBefore(m_marker);
    if (auto* column = qobject_cast<QBoxLayout*>(m_marker->parentWidget()->layout())) {
        const int index = column->indexOf(m_marker);
        if (index >= 0)
            column->insertWidget(index, part);
    }
    // Made last, the part's controls are last in the focus chain: they go
    // back to where the part stands on the screen.
    if (before) {
        if (part->focusPolicy() & Qt::TabFocus) {
            QWidget::setTabOrder(before, part);
            before = part;
        }
        for (QWidget* control : part->findChildren<QWidget*>()) {
            if (!(control->focusPolicy() & Qt::TabFocus) || control->window() != part->window())
                continue;
            QWidget::setTabOrder(before, control);
            before = control;
        }
    }
    delete m_marker.data();
}

}  // namespace lido::ui
