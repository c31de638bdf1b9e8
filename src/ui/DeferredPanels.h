#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace lido::ui {

// Parts of the screen hidden when the window opens (the tutorial, a song's
// controls) are built the first time anything asks for one of their
// elements, so the first frame styles and lays out only what it shows.
// Each part names the ids it holds: looking one of them up builds the part.
// A part comes up as if it had been there from the start: in the current
// style sheet and fonts, and in its place in the keyboard focus order.
// While assistive technology is active every part is built: a screen reader
// reads the whole tree, hidden parts included.
class DeferredPanels final : public QObject, public QAccessible::ActivationObserver {
public:
    ~DeferredPanels() override;

    using Build = std::function<void()>;

    // The parts kept under root; made on first use.
    static DeferredPanels& on(QWidget* root);
    // The parts kept under root or any widget inside it; null if none.
    static DeferredPanels* find(const QWidget* root);

    // build makes the part; ids are every id it holds.
    void add(const QStringList& ids, Build build);
    // Builds the part holding id; true when one was built just now.
    bool buildHolderOf(const QString& id);
    void buildAll();
    // A part holds id and is not built yet.
    bool isPending(const QString& id) const;
    // Runs then once the part holding id is built: now, if it is (or if no
    // part holds id).
    void whenBuilt(const QString& id, std::function<void()> then);

    void accessibilityActiveChanged(bool active) override;

private:
    explicit DeferredPanels(QWidget* root);

    struct Part {
        QStringList ids;
        Build build;
        bool built = false;
        std::vector<std::function<void()>> then;
    };
    Part* holderOf(const QString& id);
    void build(Part& part);

    std::vector<Part> m_parts;
};

// Keeps the place of a part built later: an empty widget made where the part
// would have been made, among its siblings (document order, stacking), in the
// layout and in the keyboard focus order. place() puts the part there and
// lets the marker go.
class DeferredPlace {
public:
    DeferredPlace() = default;
    // Made now inside parent, last among its children; parent's box layout,
    // if it has one, gets the marker at its end.
    explicit DeferredPlace(QWidget* parent);
    void place(QWidget* part);

private:
    QPointer<QWidget> m_marker;
};

}  // namespace lido::ui
