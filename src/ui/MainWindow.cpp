#include "ui/MainWindow.h"

#include "ui/ConnectionScreen.h"
#include "ui/DownloadScreen.h"
#include "ui/GameRunningScreen.h"
#include "ui/LoginScreen.h"
#include "ui/ServerListScreen.h"
#include "ui/Theme.h"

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
    m_stack->addWidget(m_loginScreen);
    m_stack->addWidget(m_serverListScreen);
    m_stack->addWidget(m_downloadScreen);
    m_stack->addWidget(m_connectionScreen);
    m_stack->addWidget(m_gameRunningScreen);

    statusBar()->showMessage(QStringLiteral("Готово"), 0);
    setStyleSheet(globalStyleSheet());
    fitMinimumSizeToScreens();
}

void MainWindow::fitMinimumSizeToScreens() {
    // With the theme's paddings the server list needs more height than 800 x 520 leaves under
    // some fonts; below its minimum the layout would pile its widgets onto each other. Polish
    // first, so the style sheet's fonts and paddings count.
    ensurePolished();
    setMinimumSize(minimumSize().expandedTo(minimumSizeHint()));
}

MainWindow::~MainWindow() = default;

void MainWindow::showScreen(int index) {
    m_stack->setCurrentIndex(index);
}

} // namespace orv::ui
