/*
 * Tests MainWindow: its stack of five screens, each inside a scroll area, its size limits, the
 * colours its theme paints, the geometry of its layouts at minimum size, and the status bar
 * message for each screen. init builds a fresh hidden window for every test and turns any warning
 * except the offscreen platform notice into a failure; cleanup destroys the window. The helpers in
 * the anonymous namespace list the visible widgets that layouts place inside one parent and
 * describe widgets in failure messages. screenAt maps stack indices 0 to 4 to the window's screen
 * accessors, in the order that showScreen and the stack use.
 */
#include "support/TestMain.h"
#include "ui/ConnectionScreen.h"
#include "ui/DownloadScreen.h"
#include "ui/GameRunningScreen.h"
#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"
#include "ui/SettingsDialog.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>

using orv::models::ServerInfo;
using orv::ui::MainWindow;

namespace {

QColor pixel(const QImage& image, QPoint at) {
    return image.pixelColor(at);
}

// The visible widgets that a layout places, through its nested layouts too: all of them share
// the parent widget's area.
void collectPlaced(const QLayout* layout, QList<QWidget*>& widgets) {
    // A visible widget item is recorded, a nested layout is searched in turn, a hidden widget is
    // skipped and spacers add nothing.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget(); widget && widget->isVisible())
            widgets << widget;
        else if (const QLayout* nested = item->layout())
            collectPlaced(nested, widgets);
    }
}

QList<QWidget*> placedWidgets(const QWidget* parent) {
    QList<QWidget*> widgets;
    // A widget without a layout yields an empty list, so its children are not checked against each
    // other.
    if (parent->layout())
        collectPlaced(parent->layout(), widgets);
    return widgets;
}

// Produces text such as "QPushButton#loginButton at (10,20 120x32)"; the "#name" part is left out
// when the widget has no object name.
QString describe(const QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return name + QStringLiteral(" at (%1,%2 %3x%4)")
                      .arg(widget->x())
                      .arg(widget->y())
                      .arg(widget->width())
                      .arg(widget->height());
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_window;

    // The first QStackedWidget under the window; windowProperties checks that it is the central
    // widget.
    QStackedWidget* stack() const { return m_window->findChild<QStackedWidget*>(); }
    // Returns null for any index outside 0 to 4.
    QWidget* screenAt(int index) const {
        switch (index) {
        case 0:
            return m_window->loginScreen();
        case 1:
            return m_window->serverListScreen();
        case 2:
            return m_window->downloadScreen();
        case 3:
            return m_window->connectionScreen();
        case 4:
            return m_window->gameRunningScreen();
        }
        return nullptr;
    }

private slots:
    void init();
    void cleanup();
    void windowProperties();
    void cannotShrinkBelowMinimum();
    void nothingOverlapsAtMinimumSize();
    void startsOnLoginScreen();
    void screenIndices_data();
    void screenIndices();
    void indexOutOfRangeKeepsCurrent();
    void themeRendersEveryScreen();
    void themeReachesParentedDialogs();
    void wrappedTextsAreNeverCut();
    void statusBarTellsTheTruth_data();
    void statusBarTellsTheTruth();
};

void MainWindowTest::init() {
    // The offscreen platform's own notice is expected; anything else (a style sheet that does
    // not parse, a layout complaint) fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support).*")));
    // The window is created after the warning filter, so warnings from its construction, such as a
    // style sheet that fails to parse, also fail the test.
    m_window = std::make_unique<MainWindow>();
}

void MainWindowTest::cleanup() {
    m_window.reset();
}

void MainWindowTest::windowProperties() {
    QVERIFY(!m_window->isVisible()); // the controller shows it after the start-up checks
    QCOMPARE(m_window->windowTitle(), QStringLiteral("OrvLauncher"));
    QVERIFY(m_window->minimumWidth() >= 800);
    QVERIFY(m_window->minimumHeight() >= 520);
    // The starting size lies above the minimums checked just before.
    QCOMPARE(m_window->size(), QSize(900, 600));
    QCOMPARE(m_window->centralWidget(), stack());
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Готово"));
    QCOMPARE(stack()->count(), 5);
}

void MainWindowTest::cannotShrinkBelowMinimum() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const QSize minimum = m_window->minimumSize();
    // A request below the minimum is clamped to exactly minimumSize().
    m_window->resize(400, 300);
    QCOMPARE(m_window->size(), minimum);
    m_window->resize(1000, 700);
    QCOMPARE(m_window->size(), QSize(1000, 700));
}

// Every screen, filled with realistic content, at the window's minimum size: widgets placed by
// a layout never overlap each other and no button is narrower than its label.
void MainWindowTest::nothingOverlapsAtMinimumSize() {
    // Long Cyrillic names and descriptions fill the server list, so tight layouts show up.
    m_window->serverListScreen()->setServers(
        {ServerInfo{"survival", "Выживание", "Ванильное выживание с приватами", "1.20.1", "fabric",
                    "", 4096},
         ServerInfo{"magic", "Магия и техника", "Большая сборка", "1.19.2", "forge", "", 6144}});
    m_window->serverListScreen()->setStatusText(QStringLiteral("Доступно серверов: 2"));
    m_window->loginScreen()->setError(QStringLiteral("Неверный email или пароль"));
    // A running countdown makes the login button show its wait text instead of the idle text.
    m_window->loginScreen()->startRateLimitCountdown(60);
    m_window->downloadScreen()->showResult(
        false, QStringLiteral("Установка не удалась: нет места на диске"));
    m_window->connectionScreen()->startRetrying(60000);
    QElapsedTimer gameStarted;
    gameStarted.start();
    m_window->gameRunningScreen()->showGame(QStringLiteral("Магия и техника"), gameStarted);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Everything below is checked at the smallest size the window allows.
    m_window->resize(m_window->minimumSize());
    for (int index = 0; index < 5; ++index) {
        m_window->showScreen(index);
        // Posted events include pending layout requests; delivering them brings the geometries up
        // to date before they are read.
        QCoreApplication::sendPostedEvents();
        QWidget* screen = screenAt(index);
        // The screen must get at least the height its minimum size hint asks for; anything less
        // would squeeze its contents.
        QVERIFY(screen->height() >= screen->minimumSizeHint().height());
        // Every descendant and the screen itself are checked as parents, so nested forms are
        // covered too.
        QList<QWidget*> parents = screen->findChildren<QWidget*>();
        parents << screen;
        for (const QWidget* parent : parents) {
            const QList<QWidget*> placed = placedWidgets(parent);
            // Each pair is compared once. Widgets placed by the same parent's layouts share one
            // coordinate system, so their geometries can be compared directly.
            for (qsizetype a = 0; a < placed.size(); ++a)
                for (qsizetype b = a + 1; b < placed.size(); ++b)
                    QVERIFY2(!placed[a]->geometry().intersects(placed[b]->geometry()),
                             qPrintable(QStringLiteral("screen %1: %2 overlaps %3")
                                            .arg(index)
                                            .arg(describe(placed[a]), describe(placed[b]))));
        }
        // A visible button narrower than its size hint would cut its text.
        for (const QPushButton* button : screen->findChildren<QPushButton*>()) {
            if (button->isVisible())
                QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        }
    }
}

void MainWindowTest::startsOnLoginScreen() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Index 0 is the login screen, as screenAt maps it.
    QCOMPARE(stack()->currentIndex(), 0);
    QVERIFY(m_window->loginScreen()->isVisible());
    QVERIFY(!m_window->connectionScreen()->isVisible());
}

void MainWindowTest::screenIndices_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("login") << 0;
    QTest::newRow("server list") << 1;
    QTest::newRow("download") << 2;
    QTest::newRow("connection") << 3;
    QTest::newRow("game running") << 4;
}

void MainWindowTest::screenIndices() {
    QFETCH(int, index);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->showScreen(index);
    QCOMPARE(stack()->currentIndex(), index);
    // Each screen sits in its own scroller, so it can scroll where the display is too small.
    auto* scroller = qobject_cast<QScrollArea*>(stack()->widget(index));
    QVERIFY(scroller);
    QCOMPARE(scroller->widget(), screenAt(index));
    // Only the screen that was asked for is visible; the other four are hidden.
    for (int other = 0; other < 5; ++other)
        QCOMPARE(screenAt(other)->isVisible(), other == index);
}

void MainWindowTest::indexOutOfRangeKeepsCurrent() {
    m_window->showScreen(3);
    // Indices above the last page and negative ones are ignored. The window is never shown here,
    // so the stack index alone is checked.
    for (int bad : {5, -1, 100}) {
        m_window->showScreen(bad);
        QCOMPARE(stack()->currentIndex(), 3);
    }
}

// The sheet must parse (no warnings) and paint: the window, status bar and form take the
// theme's colours on every screen.
void MainWindowTest::themeRendersEveryScreen() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    for (int index = 0; index < 5; ++index) {
        m_window->showScreen(index);
        // grab() renders the whole window into a pixmap, so the sampled colours are what the style
        // sheet actually painted.
        const QImage image = m_window->grab().toImage();
        // One sample three pixels in from the top-left corner, one three pixels above the bottom
        // edge on the left, where the status bar lies.
        QCOMPARE(pixel(image, {3, 3}), QColor(0x00, 0x01, 0x0E));
        QCOMPARE(pixel(image, {3, image.height() - 3}), QColor(0x01, 0x01, 0x10));
    }
    m_window->showScreen(0);
    auto* form = m_window->loginScreen()->findChild<QWidget*>("loginForm");
    QVERIFY(form);
    const QImage image = m_window->grab().toImage();
    // Six pixels inside the form's left edge at half its height, mapped into window coordinates to
    // match the grabbed image.
    const QPoint inside = form->mapTo(m_window.get(), QPoint(6, form->height() / 2));
    QCOMPARE(pixel(image, inside), QColor(0x08, 0x0d, 0x1a));
}

void MainWindowTest::themeReachesParentedDialogs() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // Given the window as parent, the dialog should take the window's theme; its corner pixel is
    // compared with the window background colour.
    orv::ui::SettingsDialog dialog(m_window.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.grab().toImage().pixelColor(2, 2), QColor(0x00, 0x01, 0x0E));

    // A standard QMessageBox with the same parent is checked the same way as the dialog.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Доступ запрещён"),
                    QStringLiteral("Нет доступа"), QMessageBox::Ok, m_window.get());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.grab().toImage().pixelColor(2, 2), QColor(0x00, 0x01, 0x0E));
}

// A word-wrapped label squeezed below the height of its lines shows them cut in half: on every
// screen each gets at least the height its width needs.
void MainWindowTest::wrappedTextsAreNeverCut() {
    QElapsedTimer since;
    since.start();
    // Gives the game screen its text, so its wrapped labels are not empty.
    m_window->gameRunningScreen()->showGame(QStringLiteral("Выживание"), since);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    for (int index = 0; index < 5; ++index) {
        m_window->showScreen(index);
        // Only layout requests are delivered, so the label sizes reflect the screen just shown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QLabel* label : screenAt(index)->findChildren<QLabel*>()) {
            // Hidden, non-wrapping and empty labels are skipped; only wrapped text can be cut by a
            // lack of height.
            if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty())
                continue;
            // heightForWidth gives the height the wrapped text needs at the label's current width.
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(QStringLiteral("screen %1: \"%2\" is %3 px high, needs %4")
                                    .arg(index)
                                    .arg(label->text())
                                    .arg(label->height())
                                    .arg(label->heightForWidth(label->width()))));
        }
    }
}

void MainWindowTest::statusBarTellsTheTruth_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    // The indices come from MainWindow's enum, cast to int for the data column. An empty expected
    // message means the bar is cleared.
    QTest::newRow("login") << int(MainWindow::LoginIndex) << "Готово";
    QTest::newRow("server list") << int(MainWindow::ServerListIndex) << "Готово";
    QTest::newRow("download") << int(MainWindow::DownloadIndex) << "";
    QTest::newRow("connection") << int(MainWindow::ConnectionIndex) << "";
    QTest::newRow("game running") << int(MainWindow::GameRunningIndex) << "";
}

// "Готово" only where the launcher waits for the player, never under a download, a failure or
// a running game.
void MainWindowTest::statusBarTellsTheTruth() {
    QFETCH(int, index);
    QFETCH(QString, message);
    // A fresh window starts with "Готово".
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Готово"));
    m_window->showScreen(index);
    QCOMPARE(m_window->statusBar()->currentMessage(), message);
    // Returning to the login screen restores "Готово", so the message follows the screen shown,
    // not the order of visits.
    m_window->showScreen(MainWindow::LoginIndex);
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Готово"));
}

ORV_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
