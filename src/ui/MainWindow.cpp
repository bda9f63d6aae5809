#include "ui/MainWindow.h"

#include "ui/ConnectionScreen.h"
#include "ui/DownloadScreen.h"
#include "ui/GameRunningScreen.h"
#include "ui/LoginScreen.h"
#include "ui/ScreenFit.h"
#include "ui/ScreenScroller.h"
#include "ui/ServerListScreen.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStatusBar>

namespace orv::ui {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("OrvLauncher"));
    setMinimumSize(800, 520);
    resize(900, 600);

    m_stack = new QStackedWidget(this);
    setCentralWidget(m_stack);

    m_loginScreen = new LoginScreen(this);
    m_serverListScreen = new ServerListScreen(this);
    m_downloadScreen = new DownloadScreen(this);
    m_connectionScreen = new ConnectionScreen(this);
    m_gameRunningScreen = new GameRunningScreen(this);
    // The insertion order fixes the indices of Screen.
    addScreen(m_loginScreen);
    addScreen(m_serverListScreen);
    addScreen(m_downloadScreen);
    addScreen(m_connectionScreen);
    addScreen(m_gameRunningScreen);

    statusBar()->showMessage(tr("Готово"), 0);
    setStyleSheet(globalStyleSheet());
    // The frame is not known before the first show; showEvent fits again with it.
    const QRect available = ScreenFit::availableGeometry(this);
    fitMinimumSize(available.isValid() ? available.size()
                                       : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

void MainWindow::addScreen(QWidget* screen) {
    // On a small or highly scaled display a screen may need more room than there is; it then
    // scrolls, so every control stays reachable.
    m_stack->addWidget(new ScreenScroller(screen, m_stack));
}

void MainWindow::fitMinimumSizeToScreens() {
    fitMinimumSize(ScreenFit::availableClientSize(this));
}

void MainWindow::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        fitMinimumSizeToScreens();
        ScreenFit::fitOnScreen(this);
    }
    QMainWindow::showEvent(event);
}

void MainWindow::fitMinimumSize(const QSize& available) {
    // With the theme's paddings the server list needs more height than 800 x 520 leaves under
    // some fonts; below its minimum the layout would pile its widgets onto each other. Polish
    // first, so the style sheet's fonts and paddings count.
    ensurePolished();
    QSize screens(0, 0);
    for (int index = 0; index < m_stack->count(); ++index) {
        const auto* scroller = static_cast<QScrollArea*>(m_stack->widget(index));
        scroller->widget()->ensurePolished();
        screens = screens.expandedTo(scroller->widget()->minimumSizeHint());
    }
    const QSize needed =
        QSize(800, 520).expandedTo(screens + QSize(0, statusBar()->sizeHint().height()));
    setMinimumSize(needed.boundedTo(available));
}

MainWindow::~MainWindow() = default;

void MainWindow::showScreen(int index) {
    m_stack->setCurrentIndex(index);
    keepFocusOnCurrentScreen();
    showStatusOfCurrentScreen();
}

// "Готово" only where the launcher waits for the player; during a download, a failure, a lost
// connection or a running game the screen itself says what is going on, and a "ready" under it
// would contradict it.
void MainWindow::showStatusOfCurrentScreen() {
    switch (m_stack->currentIndex()) {
    case LoginIndex:
    case ServerListIndex:
        statusBar()->showMessage(tr("Готово"), 0);
        return;
    default:
        statusBar()->clearMessage();
        return;
    }
}

// A screen remembers the control last focused on it even after that control was hidden, and
// the stack hands the focus back to it: the keyboard would stay on a control nobody sees.
void MainWindow::keepFocusOnCurrentScreen() {
    QWidget* screen = m_stack->currentWidget();
    const auto usable = [screen](QWidget* widget) {
        return widget != nullptr && screen->isAncestorOf(widget) && widget->isVisibleTo(screen) &&
               widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
    };
    if (screen == nullptr || usable(focusWidget()))
        return;
    for (QWidget* widget = nextInFocusChain(); widget != this;
         widget = widget->nextInFocusChain()) {
        if (usable(widget)) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

} // namespace orv::ui
