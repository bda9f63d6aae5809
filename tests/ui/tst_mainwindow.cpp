#include "support/TestMain.h"
#include "ui/ConnectionScreen.h"
#include "ui/DownloadScreen.h"
#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"
#include "ui/SettingsDialog.h"

#include <QImage>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStatusBar>

using orv::ui::MainWindow;

namespace {

QColor pixel(const QImage& image, QPoint at) {
    return image.pixelColor(at);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_window;

    QStackedWidget* stack() const { return m_window->findChild<QStackedWidget*>(); }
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
        }
        return nullptr;
    }

private slots:
    void init();
    void cleanup();
    void windowProperties();
    void cannotShrinkBelowMinimum();
    void startsOnLoginScreen();
    void screenIndices_data();
    void screenIndices();
    void indexOutOfRangeKeepsCurrent();
    void themeRendersEveryScreen();
    void themeReachesParentedDialogs();
};

void MainWindowTest::init() {
    // The offscreen platform's own notice is expected; anything else (a style sheet that does
    // not parse, a layout complaint) fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support).*")));
    m_window = std::make_unique<MainWindow>();
}

void MainWindowTest::cleanup() {
    m_window.reset();
}

void MainWindowTest::windowProperties() {
    QVERIFY(!m_window->isVisible()); // the controller shows it after the start-up checks
    QCOMPARE(m_window->windowTitle(), QStringLiteral("OrvLauncher"));
    QCOMPARE(m_window->minimumSize(), QSize(800, 520));
    QCOMPARE(m_window->size(), QSize(900, 600));
    QCOMPARE(m_window->centralWidget(), stack());
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Готово"));
    QCOMPARE(stack()->count(), 4);
}

void MainWindowTest::cannotShrinkBelowMinimum() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->resize(400, 300);
    QCOMPARE(m_window->size(), QSize(800, 520));
    m_window->resize(820, 530);
    QCOMPARE(m_window->size(), QSize(820, 530));
}

void MainWindowTest::startsOnLoginScreen() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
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
}

void MainWindowTest::screenIndices() {
    QFETCH(int, index);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->showScreen(index);
    QCOMPARE(stack()->currentIndex(), index);
    QCOMPARE(stack()->widget(index), screenAt(index));
    for (int other = 0; other < 4; ++other)
        QCOMPARE(screenAt(other)->isVisible(), other == index);
    QCOMPARE(screenAt(index)->parentWidget(), stack());
}

void MainWindowTest::indexOutOfRangeKeepsCurrent() {
    m_window->showScreen(3);
    for (int bad : {4, -1, 100}) {
        m_window->showScreen(bad);
        QCOMPARE(stack()->currentIndex(), 3);
    }
}

// The sheet must parse (no warnings) and paint: the window, status bar and form take the
// theme's colours on every screen.
void MainWindowTest::themeRendersEveryScreen() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    for (int index = 0; index < 4; ++index) {
        m_window->showScreen(index);
        const QImage image = m_window->grab().toImage();
        QCOMPARE(pixel(image, {3, 3}), QColor(0x00, 0x01, 0x0E));
        QCOMPARE(pixel(image, {3, image.height() - 3}), QColor(0x01, 0x01, 0x10));
    }
    m_window->showScreen(0);
    auto* form = m_window->loginScreen()->findChild<QWidget*>("loginForm");
    QVERIFY(form);
    const QImage image = m_window->grab().toImage();
    const QPoint inside = form->mapTo(m_window.get(), QPoint(6, form->height() / 2));
    QCOMPARE(pixel(image, inside), QColor(0x08, 0x0d, 0x1a));
}

void MainWindowTest::themeReachesParentedDialogs() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    orv::ui::SettingsDialog dialog(m_window.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.grab().toImage().pixelColor(2, 2), QColor(0x00, 0x01, 0x0E));

    QMessageBox box(QMessageBox::Warning, QStringLiteral("Доступ запрещён"),
                    QStringLiteral("Нет доступа"), QMessageBox::Ok, m_window.get());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.grab().toImage().pixelColor(2, 2), QColor(0x00, 0x01, 0x0E));
}

ORV_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
