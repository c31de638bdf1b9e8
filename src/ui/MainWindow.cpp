/*
 * Builds the single window: an `app` column of bars around a scrollable three-panel main area,
 * plus full-window overlay layers. Two groups of right-panel controls and the tutorial overlay are
 * built later, through DeferredPanels callbacks. The window width selects a breakpoint.
 * applyBreakpoint then sets gaps and padding, arranges the panels (three columns when Wide, three
 * stacked rows otherwise), rebuilds the style sheet and updates the keyboard's key metrics. An
 * event filter on the side-panel contents and on the highway canvas refits stacked panels on
 * layout requests, and refreshes key metrics when the highway is shown or hidden.
 */
#include "ui/MainWindow.h"

#include "ui/Accessibility.h"
#include "ui/CanvasWidget.h"
#include "ui/ClassList.h"
#include "ui/ControlPanels.h"
#include "ui/DeferredPanels.h"
#include "ui/ExpressionBar.h"
#include "ui/Fonts.h"
#include "ui/KeyboardWidget.h"
#include "ui/Overlays.h"
#include "ui/PageInteraction.h"
#include "ui/ScreenRows.h"
#include "ui/StyleSheet.h"
#include "ui/TextStyle.h"
#include "ui/WidgetFactory.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace lido::ui {

namespace {

// The starting size. The constructor derives the first breakpoint from the resulting width.
constexpr QSize kWindowSize(1400, 900);
// Used only by the Wide arrangement, where both side panels get exactly this width.
constexpr int kSidePanelWidth = 300;

// Per-breakpoint spacing. kLayouts is indexed by int(Breakpoint), so its rows must follow the
// Breakpoint values in the order their comments name.
struct BreakpointLayout {
    int headerGap;
    int instrumentGap;
    int presetGap;
    QMargins panelPadding;
    int vizMinimumHeight;
    int keyboardPadding;
};

// For example, Narrow gives header gap 8, instrument and preset gaps 6, a visualizer minimum of
// 250 and keyboard padding 12.
constexpr BreakpointLayout kLayouts[] = {
    {16, 12, 12, QMargins(16, 12, 16, 12), 200, 16},  // Wide
    {8, 12, 12, QMargins(16, 16, 16, 16), 250, 12},   // Medium
    {8, 6, 6, QMargins(16, 16, 16, 16), 250, 12},     // Narrow
};

}  // namespace

MainWindow::MainWindow(QWidget* parent, const std::vector<KeySpec>& keys, const StyleVariables& vars)
    : QWidget(parent), m_vars(vars)
{
    // Before any element exists: an element's first accessibility event
    // fixes how it is seen.
    installScreenAccessibility();
    setProperty("class", QStringList{QStringLiteral("document-body")});
    setAttribute(Qt::WA_StyledBackground);
    resize(kWindowSize);
    // Must run before setKeys, because m_keyboard is only found inside buildApp. Overlays are
    // built afterwards so they are laid over the app column.
    buildApp();
    m_keyboard->setKeys(keys);
    buildOverlays();
    applyTextStyle(this);
    // Every widget the first frame shows is polished before the style sheet
    // comes, so the sheet restyles each as it spreads and showing the window
    // lays each panel out once, rather than polishing as it goes.
    ensurePolished();
    for (QWidget* w : findChildren<QWidget*>())
        if (w->isVisibleTo(this))
            w->ensurePolished();
    // Called even when the result equals the default Wide. Otherwise no layout values, first style
    // sheet or key metrics would be applied, because resizeEvent only reapplies on a change.
    applyBreakpoint(breakpointForWidth(width()));
    new PageInteraction(this);
    nameScreenElements(this);
}

void MainWindow::buildApp()
{
    m_app = makeFrame(this, QStringLiteral("app"));
    QBoxLayout* rows = makeColumn(m_app, 0);

    m_header = buildHeader(m_app);
    // Found by object name. applyBreakpoint dereferences this pointer, along with m_vizContainer,
    // m_highway and m_keyboard, so the built parts must contain children with these names.
    m_instrumentSelector = m_header->findChild<QWidget*>(QStringLiteral("instrument-selector"));
    rows->addWidget(m_header);
    m_presets = buildPresetBar(m_app);
    rows->addWidget(m_presets);
    rows->addWidget(new ExpressionBar(m_app));

    // The main area takes whatever height is left. The panels sit on a sheet
    // at least as tall as they need; where the area is shorter (the stacked
    // panels of a narrow window), it scrolls as a page would.
    m_mainArea = new QScrollArea(m_app);
    m_mainArea->setObjectName(QStringLiteral("main-area"));
    // An Ignored policy makes the area take the height the column gives it (stretch 1, set below)
    // instead of asking for its content's size.
    m_mainArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_mainArea->setFrameShape(QFrame::NoFrame);
    m_mainArea->setFocusPolicy(Qt::NoFocus);
    m_mainArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sheet follows the area's width, and horizontal scrolling is off, so only vertical
    // scrolling remains.
    m_mainArea->setWidgetResizable(true);
    m_mainSheet = new QWidget(m_mainArea);
    m_mainSheet->setObjectName(QStringLiteral("main-sheet"));
    m_mainSheet->setAttribute(Qt::WA_StyledBackground);
    m_mainGrid = new QGridLayout(m_mainSheet);
    m_mainGrid->setContentsMargins(0, 0, 0, 0);
    m_mainGrid->setSpacing(0);
    m_leftPanel = buildLeftPanel(m_mainSheet);
    m_visualizerPanel = buildVisualizerPanel(m_mainSheet);
    RightPanelPlaces places;
    m_rightPanel = buildRightPanel(m_mainSheet, &places);
    QWidget* rightColumn = panelContent(m_rightPanel);
    DeferredPanels& deferred = DeferredPanels::on(this);
    // The lambdas are mutable because place() is called on their own copies of the places. The
    // controls are styled and named before being placed.
    deferred.add(guitarControlIds(), [this, rightColumn, place = places.guitarControls]() mutable {
        QWidget* controls = buildGuitarControls(rightColumn);
        finishDeferredPart(controls);
        place.place(controls);
    });
    deferred.add(songControlIds(), [this, rightColumn, place = places.songControls]() mutable {
        QWidget* controls = buildSongControls(rightColumn);
        finishDeferredPart(controls);
        place.place(controls);
    });
    m_vizContainer = m_visualizerPanel->findChild<QFrame*>(QStringLiteral("viz-container"));
    m_vizCanvas = m_visualizerPanel->findChild<CanvasWidget*>(QStringLiteral("viz-canvas"));
    // Layout requests from these contents let eventFilter refit the stacked panel heights.
    for (QScrollArea* panel : {m_leftPanel, m_rightPanel})
        panelContent(panel)->installEventFilter(this);
    m_mainArea->setWidget(m_mainSheet);
    rows->addWidget(m_mainArea, 1);

    rows->addWidget(buildChordDisplay(m_app));
    rows->addWidget(buildOctaveBar(m_app));
    QFrame* keyboardArea = buildKeyboardArea(m_app);
    m_highway = keyboardArea->findChild<CanvasWidget*>(QStringLiteral("highway-canvas"));
    m_keyboard = keyboardArea->findChild<KeyboardWidget*>(QStringLiteral("keyboard"));
    // Show and hide of the highway reach eventFilter, which recomputes the key metrics.
    m_highway->installEventFilter(this);
    rows->addWidget(keyboardArea);
    rows->addWidget(buildTransport(m_app));
    rows->addWidget(buildStatusBar(m_app));
}

void MainWindow::buildOverlays()
{
    DeferredPlace tutorial(this);
    m_startButton = buildStartButton(this);
    m_mobileNotice = buildMobileNotice(this);
    // Stacked from the bottom: tutorial, start button, phone notice.
    m_startButton->raise();
    m_mobileNotice->raise();
    // m_tutorial stays null until this callback runs. resizeEvent skips it while null, so the
    // callback sizes the overlay to the window itself.
    DeferredPanels::on(this).add(TutorialOverlay::ids(), [this, tutorial]() mutable {
        m_tutorial = new TutorialOverlay(this);
        m_tutorial->setGeometry(rect());
        finishDeferredPart(m_tutorial);
        tutorial.place(m_tutorial);
    });
}

void MainWindow::finishDeferredPart(QWidget* part)
{
    // What the screen's own widgets were given when they were built.
    applyTextStyle(part);
    // Naming runs from the part's parent, so the new part is named within its surroundings.
    nameScreenElements(part->parentWidget());
}

void MainWindow::setStyleVariables(const StyleVariables& vars)
{
    m_vars = vars;
    applyStyleSheet();
}

void MainWindow::applyStyleSheet()
{
    registerBundledFamilies(m_vars.font);
    // Setting a sheet restyles every widget, even when it is the same sheet.
    const QString sheet = buildStyleSheet(m_vars, m_breakpoint, m_fullScreen);
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only a flip of the full-screen state rebuilds the sheet. Other window-state changes leave it
    // alone.
    if (event->type() == QEvent::WindowStateChange && isFullScreen() != m_fullScreen) {
        m_fullScreen = isFullScreen();
        applyStyleSheet();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRect area = rect();
    // Every layer covers the whole window.
    for (QWidget* layer : std::initializer_list<QWidget*>{m_app, m_tutorial, m_startButton, m_mobileNotice})
        if (layer)
            layer->setGeometry(area);
    const Breakpoint breakpoint = breakpointForWidth(width());
    // The breakpoint is reapplied only when a resize crosses into another one.
    if (breakpoint != m_breakpoint)
        applyBreakpoint(breakpoint);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // keyMetrics takes the highway's visibility into account, so showing or hiding it changes the
    // key sizes.
    if (watched == m_highway && (type == QEvent::ShowToParent || type == QEvent::HideToParent)) {
        applyKeyMetrics();
    } else if (type == QEvent::LayoutRequest && m_breakpoint != Breakpoint::Wide) {
        fitStackedPanels();
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::applyBreakpoint(Breakpoint breakpoint)
{
    m_breakpoint = breakpoint;
    const BreakpointLayout& layout = kLayouts[int(breakpoint)];
    const bool stacked = breakpoint != Breakpoint::Wide;

    auto* headerRow = static_cast<QBoxLayout*>(m_header->layout());
    // Stacked, the header items go one per line, aligned left. Wide, they form a vertically
    // centred row.
    headerRow->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    headerRow->setSpacing(layout.headerGap);
    for (int i = 0; i < headerRow->count(); ++i)
        headerRow->setAlignment(headerRow->itemAt(i)->widget(), stacked ? Qt::AlignLeft : Qt::AlignVCenter);
    m_instrumentSelector->layout()->setSpacing(layout.instrumentGap);
    m_presets->layout()->setSpacing(layout.presetGap);

    for (QScrollArea* panel : {m_leftPanel, m_rightPanel})
        panelContent(panel)->layout()->setContentsMargins(layout.panelPadding);
    m_vizContainer->setMinimumHeight(layout.vizMinimumHeight);
    arrangeMainArea();

    applyStyleSheet();
    applyKeyMetrics();
}

void MainWindow::arrangeMainArea()
{
    // Taking every panel out and clearing all three row and column stretches first keeps panels
    // from being added twice. It also drops stretches left on indices the other arrangement used.
    for (QWidget* panel : std::initializer_list<QWidget*>{m_leftPanel, m_visualizerPanel, m_rightPanel})
        m_mainGrid->removeWidget(panel);
    for (int i = 0; i < 3; ++i) {
        m_mainGrid->setRowStretch(i, 0);
        m_mainGrid->setColumnStretch(i, 0);
    }
    if (m_breakpoint == Breakpoint::Wide) {
        // Columns: 300 px, the rest, 300 px.
        for (QScrollArea* panel : {m_leftPanel, m_rightPanel}) {
            // The height limits are lifted because the stacked arrangement had fixed each panel's
            // height.
            panel->setFixedWidth(kSidePanelWidth);
            panel->setMinimumHeight(0);
            panel->setMaximumHeight(QWIDGETSIZE_MAX);
        }
        m_mainGrid->addWidget(m_leftPanel, 0, 0);
        m_mainGrid->addWidget(m_visualizerPanel, 0, 1);
        m_mainGrid->addWidget(m_rightPanel, 0, 2);
        m_mainGrid->setColumnStretch(1, 1);
        m_mainGrid->setRowStretch(0, 1);
    } else {
        // Rows: the left panel's height, the rest, the right panel's height.
        for (QScrollArea* panel : {m_leftPanel, m_rightPanel}) {
            // The width limits are lifted from Wide's fixed 300 px. fitStackedPanels then fixes
            // the heights.
            panel->setMinimumWidth(0);
            panel->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        m_mainGrid->addWidget(m_leftPanel, 0, 0);
        m_mainGrid->addWidget(m_visualizerPanel, 1, 0);
        m_mainGrid->addWidget(m_rightPanel, 2, 0);
        m_mainGrid->setRowStretch(1, 1);
        m_mainGrid->setColumnStretch(0, 1);
        fitStackedPanels();
    }
}

void MainWindow::fitStackedPanels()
{
    for (QScrollArea* panel : {m_leftPanel, m_rightPanel}) {
        QWidget* content = panelContent(panel);
        const QMargins frame = panel->contentsMargins();
        // The content's size hint plus the panel's top and bottom margins: a hint of 420 with 1 px
        // margins gives 422. The panel then shows all its content, and the main area does the
        // scrolling.
        const int height = content->sizeHint().height() + frame.top() + frame.bottom();
        // Leaves an unchanged height alone, since this runs on every layout request of the
        // contents.
        if (panel->minimumHeight() != height || panel->maximumHeight() != height)
            panel->setFixedHeight(height);
    }
}

void MainWindow::applyKeyMetrics()
{
    // isHidden is true only for an explicitly hidden widget. Before the window is first shown, a
    // highway that was never hidden therefore counts as shown.
    const bool highwayShown = !m_highway->isHidden();
    m_keyboard->setMetrics(keyMetrics(m_breakpoint, highwayShown), kLayouts[int(m_breakpoint)].keyboardPadding);
}

}  // namespace lido::ui
