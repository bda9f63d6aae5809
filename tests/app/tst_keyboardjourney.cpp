#include "app/App.h"
#include "core/Config.h"
#include "platform/Paths.h"
#include "support/DevApi.h"
#include "support/LogCapture.h"
#include "support/TestMain.h"
#include "support/WindowDriver.h"
#include "ui/DownloadScreen.h"
#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>

using orv::app::App;
using orv::ui::MainWindow;
using spdlog::level::info;

namespace {

constexpr int kStepLimitMs = 30000;
const QString kEmail = QStringLiteral("player@orv.example");
const QString kPassword = QStringLiteral("orv-demo");

// A key pressed where the keyboard focus is, as the player presses it.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY2(focus != nullptr, "nothing has the keyboard focus");
    QTest::keyClick(focus, key, modifiers);
}

void type(const QString& text) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY2(focus != nullptr, "nothing has the keyboard focus");
    QTest::keyClicks(focus, text);
}

QString focusedName() {
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus->objectName() : QStringLiteral("(none)");
}

// Tab (or Shift+Tab) until the control named `name` has the focus, at most once round.
void tabTo(const char* name, bool backwards = false) {
    for (int step = 0; step < 12 && focusedName() != QLatin1String(name); ++step)
        press(Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(focusedName(), QString::fromLatin1(name));
}

// A modal dialog runs its own event loop inside the key press that opens it: the keys for it
// are pressed from a timer once it has the focus.
class ModalKeys : public QObject {
public:
    explicit ModalKeys(std::function<bool(QWidget*)> keys)
        : m_keys(std::move(keys)) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            QWidget* focus = QApplication::focusWidget();
            if (modal == nullptr || focus == nullptr || !modal->isAncestorOf(focus))
                return;
            m_timer.stop();
            m_done = m_keys(modal);
        });
        m_timer.start(20);
    }
    bool done() const { return m_done; }

private:
    std::function<bool(QWidget*)> m_keys;
    QTimer m_timer;
    bool m_done = false;
};

// Reads the next message box's text into `text` and closes it with Enter.
std::unique_ptr<ModalKeys> closingMessageBox(QString& text) {
    return std::make_unique<ModalKeys>([&text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            return false;
        text = box->text();
        press(Qt::Key_Return);
        return true;
    });
}

} // namespace

// The player's way through the launcher with the keyboard alone, through the real controller
// and window against the local community API: sign-in, choosing and playing a server, and
// what the launcher keeps (the chosen server) and forgets (the password) on the way. The slots
// run in order and share one launcher.
class KeyboardJourneyTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dataRoot;
    std::unique_ptr<orv::test::DevApi> m_api;
    std::unique_ptr<App> m_app;
    std::unique_ptr<orv::test::LogCapture> m_log;
    int m_apiPort = 0;

    void restartApi(QStringList arguments) {
        m_api.reset();
        arguments << "--port" << QString::number(m_apiPort);
        m_api = std::make_unique<orv::test::DevApi>(arguments);
        QVERIFY2(m_api->isRunning(), qPrintable(m_api->errorOutput()));
    }

    MainWindow* window() const { return m_app->window(); }
    int screen() const { return window()->findChild<QStackedWidget*>()->currentIndex(); }
    QString listStatus() const { return orv::test::listStatus(window()); }
    QString selected() const { return window()->serverListScreen()->selectedServerId(); }
    QLineEdit* loginField(const char* name) const {
        return orv::test::namedChild<QLineEdit>(window()->loginScreen(), name);
    }

    // The launcher activates its window when it shows it again (after a game, a dialog); the
    // offscreen platform of the tests ignores that, where a desktop's window manager obeys.
    void activate() {
        if (!window()->isActiveWindow())
            QApplication::setActiveWindow(window());
        QVERIFY(window()->isActiveWindow());
    }

    void waitForList() {
        QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::ServerListIndex), kStepLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(listStatus(), QStringLiteral("Доступно серверов: 3"),
                                  kStepLimitMs);
    }

    // From the sign-in form with the e-mail kept: to the password, type it, Enter.
    void signInWithKnownEmail() {
        QCOMPARE(loginField("emailEdit")->text(), kEmail);
        activate();
        tabTo("passwordEdit");
        type(kPassword);
        press(Qt::Key_Return);
        waitForList();
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void signInChooseSecondServerAndPlay();
    void refreshKeepsTheSelection();
    void refusalKeepsTheSelection();
    void repairOfRefusedServerIsRefused();
    void signOutForgetsThePassword();
    void cancelKeepsTheSelection();
    void sessionExpiryForgetsThePassword();
};

void KeyboardJourneyTest::initTestCase() {
    m_log = std::make_unique<orv::test::LogCapture>();
    QVERIFY(m_dataRoot.isValid());
    qputenv("XDG_DATA_HOME", m_dataRoot.path().toUtf8());
    orv::platform::Paths::init();
    m_apiPort = orv::test::DevApi::reservePort();
    QVERIFY(m_apiPort > 0);
    orv::core::Config::instance().endpoints.base_url =
        QStringLiteral("http://127.0.0.1:%1").arg(m_apiPort).toStdString();
    restartApi({"--game-seconds", "1"});
    m_app = std::make_unique<App>();
    m_app->init();
    QVERIFY(QTest::qWaitForWindowActive(window()));
    QCOMPARE(screen(), int(MainWindow::LoginIndex));
}

void KeyboardJourneyTest::cleanupTestCase() {
    m_app.reset();
    m_api.reset();
}

// The window opens with the focus in the e-mail field; the list takes it once it shows, and
// the second server played is the one that starts.
void KeyboardJourneyTest::signInChooseSecondServerAndPlay() {
    QCOMPARE(focusedName(), QStringLiteral("emailEdit"));
    type(kEmail);
    press(Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("passwordEdit"));
    type(kPassword);
    press(Qt::Key_Return);
    waitForList();
    QCOMPARE(focusedName(), QStringLiteral("serverList"));
    QCOMPARE(selected(), QStringLiteral("survival"));

    press(Qt::Key_Down);
    QCOMPARE(selected(), QStringLiteral("creative"));
    m_log->clear();
    press(Qt::Key_Return);
    QCOMPARE(screen(), int(MainWindow::DownloadIndex));
    QTRY_VERIFY2_WITH_TIMEOUT(!window()->isVisible(), m_log->dump().c_str(), kStepLimitMs);
    QVERIFY(m_log->containsFragment(info, "Starting install for server: "));
    QVERIFY(m_log->containsFragment(info, "(creative)"));
    QVERIFY(!m_log->containsFragment(info, "(survival)"));

    // The game ends: the list is fetched again and the server played stays chosen.
    QTRY_VERIFY_WITH_TIMEOUT(window()->isVisible(), kStepLimitMs);
    waitForList();
    QVERIFY(m_log->contains(info, "Minecraft process exited with code 0"));
    QCOMPARE(selected(), QStringLiteral("creative"));
}

void KeyboardJourneyTest::refreshKeepsTheSelection() {
    activate();
    tabTo("refreshButton");
    m_log->clear();
    press(Qt::Key_Space);
    QCOMPARE(listStatus(), QStringLiteral("Загрузка серверов..."));
    waitForList();
    QCOMPARE(selected(), QStringLiteral("creative"));
    tabTo("serverList", true);
}

// "Ивенты" is refused for this player; the box is closed with Enter.
void KeyboardJourneyTest::refusalKeepsTheSelection() {
    press(Qt::Key_Down);
    QCOMPARE(selected(), QStringLiteral("events"));
    QString text;
    const auto closeBox = closingMessageBox(text);
    press(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(closeBox->done(), kStepLimitMs);
    QCOMPARE(text, QStringLiteral("Сервер открыт только для участников ивента"));
    QTRY_COMPARE(listStatus(), QStringLiteral("Доступ запрещён"));
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    QCOMPARE(selected(), QStringLiteral("events"));
}

// A repair, from the settings dialog, of the refused server ends in a launch like a Play, so it
// asks for access first: the refusal is the same box over the list, nothing is installed, and
// the selection stays.
void KeyboardJourneyTest::repairOfRefusedServerIsRefused() {
    activate();
    tabTo("settingsButton");
    ModalKeys repair([](QWidget*) {
        tabTo("repairButton");
        press(Qt::Key_Space);
        return true;
    });
    press(Qt::Key_Space);
    QVERIFY(repair.done());
    // The dialog has closed; the refusal comes once the access check has answered.
    QString text;
    const auto closeBox = closingMessageBox(text);
    QTRY_VERIFY_WITH_TIMEOUT(closeBox->done(), kStepLimitMs);
    QCOMPARE(text, QStringLiteral("Сервер открыт только для участников ивента"));
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    QTRY_COMPARE(listStatus(), QStringLiteral("Доступ запрещён"));
    QCOMPARE(selected(), QStringLiteral("events"));
    QVERIFY(!std::filesystem::exists(orv::platform::Paths::manifestFile("events")));
}

void KeyboardJourneyTest::signOutForgetsThePassword() {
    activate();
    tabTo("logoutButton");
    press(Qt::Key_Space);
    QCOMPARE(screen(), int(MainWindow::LoginIndex));
    QCOMPARE(loginField("emailEdit")->text(), kEmail);
    QVERIFY(loginField("passwordEdit")->text().isEmpty());
    // Enter on the form as it stands sends no password the launcher kept.
    tabTo("loginButton");
    press(Qt::Key_Space);
    QTRY_VERIFY(orv::test::namedChild<QWidget>(window()->loginScreen(), "errorLabel")->isVisible());
    QCOMPARE(screen(), int(MainWindow::LoginIndex));
}

// Answers slow enough that Cancel comes during the access check.
void KeyboardJourneyTest::cancelKeepsTheSelection() {
    restartApi({"--delay-ms", "1500", "--token-lifetime", "30"});
    signInWithKnownEmail();
    QCOMPARE(focusedName(), QStringLiteral("serverList"));
    QCOMPARE(selected(), QStringLiteral("events"));
    press(Qt::Key_Up);
    QCOMPARE(selected(), QStringLiteral("creative"));
    m_log->clear();
    activate();
    press(Qt::Key_Return);
    QCOMPARE(screen(), int(MainWindow::DownloadIndex));
    QCOMPARE(focusedName(), QStringLiteral("cancelButton"));
    press(Qt::Key_Space);
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    waitForList();
    QCOMPARE(selected(), QStringLiteral("creative"));
    QVERIFY(!m_log->containsFragment(info, "Launching Java"));
}

// The API loses its sessions; the token is due (it lives 30 s), so the next refresh asks for a
// new one, is refused, and the session is over.
void KeyboardJourneyTest::sessionExpiryForgetsThePassword() {
    restartApi({"--token-lifetime", "30"});
    activate();
    tabTo("refreshButton");
    m_log->clear();
    press(Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::LoginIndex), kStepLimitMs);
    QVERIFY(m_log->contains(spdlog::level::warn, "Session expired, redirecting to login"));
    QCOMPARE(loginField("emailEdit")->text(), kEmail);
    QVERIFY(loginField("passwordEdit")->text().isEmpty());

    // And in again, still by keyboard, to the server chosen before.
    signInWithKnownEmail();
    QCOMPARE(selected(), QStringLiteral("creative"));
}

ORV_TEST_MAIN(KeyboardJourneyTest)
#include "tst_keyboardjourney.moc"
