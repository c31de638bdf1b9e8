#include "ui/KeyboardWidget.h"

#include "ui/ClassList.h"

#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>

namespace lido::ui {

namespace {

constexpr int kGap = 1;
constexpr int kVerticalPadding = 8;       // 0.5rem above and below the row
constexpr int kLabelsClearOfBottom = 8;
constexpr int kKeyLabelBelowNote = 2;

// A key's label takes the height of its capitals and digits, not a whole
// line: two of them then fit below the black keys even on short keys.
// Its text is set once; the size is measured again only when its font changes
// (the row lays its keys out on every resize).
class KeyLabel : public QLabel {
public:
    KeyLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}
    QSize sizeHint() const override
    {
        if (!m_size.isValid()) {
            const QFontMetrics metrics(font());
            m_size = QSize(metrics.horizontalAdvance(text()), metrics.capHeight() + 2);
        }
        return m_size;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_size = QSize();
        QLabel::changeEvent(event);
    }

private:
    mutable QSize m_size;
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
    // lower end (placed by the row, which knows how far the black keys reach).
    keyLabel(item.note, "note-label", key);
    keyLabel(item.label, "key-label", key);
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
    // A row not yet styled is laid out once it is (its labels' size comes
    // from the style sheet).
    if (testAttribute(Qt::WA_WState_Polished))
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
            placeLabels(key, m_metrics.blackHeight);
        } else {
            key->setGeometry(x, kVerticalPadding, m_metrics.whiteWidth, m_metrics.whiteHeight);
            placeLabels(key, m_metrics.whiteHeight - m_metrics.blackHeight);
            x += m_metrics.whiteWidth;
        }
    }
}

void KeyboardWidget::placeLabels(QFrame* key, int roomBelowBlackKeys) const
{
    const QList<QLabel*> labels = key->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    if (labels.size() != 2)
        return;
    QLabel* note = labels[0];
    QLabel* computerKey = labels[1];
    note->ensurePolished();
    computerKey->ensurePolished();
    const int noteHeight = note->sizeHint().height();
    const int keyHeight = computerKey->sizeHint().height();
    const int stack = noteHeight + kKeyLabelBelowNote + keyHeight;
    // 8 px clear of the bottom where the key is long enough, less where the
    // labels would otherwise reach up under the black keys.
    const int clear = std::clamp(roomBelowBlackKeys - stack, 0, kLabelsClearOfBottom);
    const int bottom = key->height() - clear;
    computerKey->setGeometry(0, bottom - keyHeight, key->width(), keyHeight);
    note->setGeometry(0, bottom - keyHeight - kKeyLabelBelowNote - noteHeight, key->width(), noteHeight);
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

void KeyboardWidget::pressKey(QFrame* key)
{
    if (!key || std::find(m_keys.begin(), m_keys.end(), key) == m_keys.end())
        return;
    if (m_handlers.down)
        m_handlers.down(Element(key));
    if (m_handlers.up)
        m_handlers.up(Element(key));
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
    // A new style sheet (theme, font, window width) sizes the labels anew,
    // once it has reached them.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        QMetaObject::invokeMethod(this, [this] { layoutKeys(); }, Qt::QueuedConnection);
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
