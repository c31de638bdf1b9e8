#include "ui/KeyboardWidget.h"

#include "ui/ClassList.h"

#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace lido::ui {

namespace {

constexpr int kGap = 1;
constexpr int kVerticalPadding = 8;       // 0.5rem above and below the row
constexpr int kLabelsClearOfBottom = 8;
constexpr int kKeyLabelBelowNote = 2;

// A key's label takes the height of its capitals and digits, not a whole
// line: two of them then fit below the black keys even on short keys.
class KeyLabel : public QLabel {
public:
    KeyLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()), metrics.capHeight() + 2);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

QLabel* keyLabel(const QString& text, const char* className, QWidget* key)
{
    auto* label = new KeyLabel(text, key);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("class", QStringList{QString::fromLatin1(className)});
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QFrame* buildKey(const KeySpec& item, QWidget* parent)
{
    auto* key = new QFrame(parent);
    key->setProperty("class", QStringList{QStringLiteral("key"), item.black ? QStringLiteral("black")
                                                                            : QStringLiteral("white")});
    key->setProperty("attr:data-note", item.note);
    key->setToolTip(item.title);
    key->setAttribute(Qt::WA_StyledBackground);
    // The row does the hit-testing, so a black key wins over the white key
    // it covers and a drag can pass from key to key.
    key->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The two labels are stacked, centred across the key and set at its
    // lower end, clear of the bottom, below where the black keys reach.
    auto* column = new QVBoxLayout(key);
    column->setContentsMargins(0, 0, 0, kLabelsClearOfBottom);
    column->setSpacing(kKeyLabelBelowNote);
    column->addStretch(1);
    column->addWidget(keyLabel(item.note, "note-label", key), 0, Qt::AlignHCenter);
    column->addWidget(keyLabel(item.label, "key-label", key), 0, Qt::AlignHCenter);
    return key;
}

}  // namespace

KeyboardWidget::KeyboardWidget(QWidget* parent)
    : QFrame(parent), m_metrics(keyMetrics(Breakpoint::Wide, false)), m_padding(16)
{
    setObjectName(QStringLiteral("keyboard"));
    setAttribute(Qt::WA_StyledBackground);
    setMouseTracking(true);
    setFixedHeight(m_metrics.whiteHeight + 2 * kVerticalPadding);
}

void KeyboardWidget::setKeys(const std::vector<KeySpec>& items)
{
    m_hover = nullptr;
    for (QFrame* key : m_keys) {
        key->hide();
        key->setParent(nullptr);
        key->deleteLater();
    }
    m_keys.clear();
    for (const KeySpec& item : items) {
        QFrame* key = buildKey(item, this);
        key->setProperty("documentIndex", int(m_keys.size()));
        m_keys.push_back(key);
    }
    for (QFrame* key : m_keys) {
        key->show();
        if (hasClass(key, QStringLiteral("black")))
            key->raise();
    }
    layoutKeys();
    updateGeometry();
}

QList<Element> KeyboardWidget::keys() const
{
    QList<Element> elements;
    for (QFrame* key : m_keys)
        elements.append(Element(key));
    return elements;
}

Element KeyboardWidget::keyForNote(const QString& note) const
{
    for (QFrame* key : m_keys)
        if (key->property("attr:data-note").toString() == note)
            return Element(key);
    return {};
}

void KeyboardWidget::setMetrics(const KeyMetrics& metrics, int horizontalPadding)
{
    m_metrics = metrics;
    m_padding = horizontalPadding;
    setFixedHeight(m_metrics.whiteHeight + 2 * kVerticalPadding);
    layoutKeys();
    updateGeometry();
}

int KeyboardWidget::rowWidth() const
{
    int width = 0;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (i > 0)
            width += kGap;
        // A black key's margins take back its whole width: it adds nothing.
        if (!hasClass(m_keys[i], QStringLiteral("black")))
            width += m_metrics.whiteWidth;
    }
    return width;
}

QSize KeyboardWidget::sizeHint() const
{
    return QSize(rowWidth() + 2 * m_padding, m_metrics.whiteHeight + 2 * kVerticalPadding);
}

QSize KeyboardWidget::minimumSizeHint() const
{
    // The row may be wider than the window; it then overflows both sides.
    return QSize(0, m_metrics.whiteHeight + 2 * kVerticalPadding);
}

void KeyboardWidget::layoutKeys()
{
    const int available = width() - 2 * m_padding;
    int x = m_padding + (available - rowWidth()) / 2;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (i > 0)
            x += kGap;
        QFrame* key = m_keys[i];
        if (hasClass(key, QStringLiteral("black"))) {
            key->setGeometry(x - m_metrics.overlap, kVerticalPadding, m_metrics.blackWidth, m_metrics.blackHeight);
        } else {
            key->setGeometry(x, kVerticalPadding, m_metrics.whiteWidth, m_metrics.whiteHeight);
            keepLabelsClear(key);
            x += m_metrics.whiteWidth;
        }
    }
}

void KeyboardWidget::keepLabelsClear(QFrame* key) const
{
    // 8 px clear of the bottom where the key is long enough, less where the
    // labels would otherwise reach up under the black keys.
    auto* column = static_cast<QBoxLayout*>(key->layout());
    int stack = 0;
    for (QLabel* label : key->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        label->ensurePolished();
        stack += label->sizeHint().height();
    }
    stack += column->spacing();
    const int room = m_metrics.whiteHeight - m_metrics.blackHeight - stack;
    column->setContentsMargins(0, 0, 0, std::clamp(room, 0, kLabelsClearOfBottom));
}

void KeyboardWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    layoutKeys();
}

QFrame* KeyboardWidget::keyAt(const QPoint& position) const
{
    for (QFrame* key : m_keys)
        if (hasClass(key, QStringLiteral("black")) && key->geometry().contains(position))
            return key;
    for (QFrame* key : m_keys)
        if (!hasClass(key, QStringLiteral("black")) && key->geometry().contains(position))
            return key;
    return nullptr;
}

void KeyboardWidget::hoverTo(QFrame* key, bool buttonHeld)
{
    if (key == m_hover)
        return;
    QPointer<QFrame> left = m_hover;
    m_hover = key;
    setCursor(key ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (left && m_handlers.leave)
        m_handlers.leave(Element(left));
    if (key && m_handlers.enter)
        m_handlers.enter(Element(key), buttonHeld);
}

void KeyboardWidget::mousePressEvent(QMouseEvent* event)
{
    QFrame* key = keyAt(event->position().toPoint());
    hoverTo(key, false);
    if (key && event->button() == Qt::LeftButton && m_handlers.down)
        m_handlers.down(Element(key));
}

void KeyboardWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame* key = keyAt(event->position().toPoint());
    hoverTo(key, false);
    if (key && event->button() == Qt::LeftButton && m_handlers.up)
        m_handlers.up(Element(key));
}

void KeyboardWidget::mouseMoveEvent(QMouseEvent* event)
{
    hoverTo(keyAt(event->position().toPoint()), event->buttons() & Qt::LeftButton);
}

void KeyboardWidget::leaveEvent(QEvent* event)
{
    hoverTo(nullptr, false);
    QFrame::leaveEvent(event);
}

bool KeyboardWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (QFrame* key = keyAt(help->pos()))
            QToolTip::showText(help->globalPos(), key->toolTip(), this, key->geometry());
        else
            QToolTip::hideText();
        return true;
    }
    return QFrame::event(event);
}

}  // namespace lido::ui
