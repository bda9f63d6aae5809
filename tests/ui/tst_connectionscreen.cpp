#include "support/TestMain.h"
#include "ui/ConnectionScreen.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using orv::ui::ConnectionScreen;

namespace {

constexpr int kShortInterval = 20;

QString attemptText(int attempt) {
    return QStringLiteral("Попытка подключения #%1...").arg(attempt);
}

const QString kConnecting = QStringLiteral("Подключение к серверу...");

} // namespace

class ConnectionScreenTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ConnectionScreen> m_screen;
    QLabel* m_status = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_close = nullptr;
    // The status text as each retryRequested arrived.
    QStringList m_textsAtRetry;

private slots:
    void init();
    void cleanup();
    void startsIdleWithBusyBar();
    void ticksCountAttempts();
    void firstTickComesOneIntervalAfterStart();
    void stopKeepsTextAndHidesBar();
    void restartResetsCount();
    void closeEmitsWithoutStopping();
};

void ConnectionScreenTest::init() {
    m_screen = std::make_unique<ConnectionScreen>();
    m_status = m_screen->findChild<QLabel*>("statusLabel");
    m_bar = m_screen->findChild<QProgressBar*>("progressBar");
    m_close = m_screen->findChild<QPushButton*>("closeButton");
    QVERIFY(m_status && m_bar && m_close);
    m_textsAtRetry.clear();
    connect(m_screen.get(), &ConnectionScreen::retryRequested, this,
            [this] { m_textsAtRetry << m_status->text(); });
    m_screen->resize(900, 560);
    m_screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
}

void ConnectionScreenTest::cleanup() {
    m_screen.reset();
}

void ConnectionScreenTest::startsIdleWithBusyBar() {
    QCOMPARE(m_status->text(), kConnecting);
    QVERIFY(m_bar->isVisible());
    QCOMPARE(m_bar->maximum(), 0);
    QCOMPARE(m_bar->height(), 6);
    QCOMPARE(m_close->text(), QStringLiteral("Закрыть лаунчер"));
    QCOMPARE(m_close->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(m_screen->findChild<QLabel*>("titleLabel")->font().pointSize(), 24);

    QSignalSpy retries(m_screen.get(), &ConnectionScreen::retryRequested);
    QVERIFY(!retries.wait(5 * kShortInterval)); // nothing ticks before a start
}

void ConnectionScreenTest::ticksCountAttempts() {
    m_screen->startRetrying(kShortInterval);
    QCOMPARE(m_status->text(), kConnecting);
    QTRY_VERIFY(m_textsAtRetry.size() >= 3);
    QCOMPARE(m_textsAtRetry.mid(0, 3),
             (QStringList{attemptText(1), attemptText(2), attemptText(3)}));
    QVERIFY(m_bar->isVisible());
}

void ConnectionScreenTest::firstTickComesOneIntervalAfterStart() {
    m_screen->startRetrying(5000);
    auto* timer = m_screen->findChild<QTimer*>();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QVERIFY(!timer->isSingleShot());
    QCOMPARE(timer->interval(), 5000);
    QVERIFY(timer->remainingTime() > 4000);
    QCOMPARE(m_status->text(), kConnecting);
}

void ConnectionScreenTest::stopKeepsTextAndHidesBar() {
    m_screen->startRetrying(kShortInterval);
    // A loaded machine may fire several ticks between two polls, so wait for "at least".
    QTRY_VERIFY(m_textsAtRetry.size() >= 2);
    m_screen->stopRetrying();
    const QString shown = m_status->text();
    QCOMPARE(shown, attemptText(m_textsAtRetry.size()));
    QVERIFY(m_bar->isHidden());

    QSignalSpy retries(m_screen.get(), &ConnectionScreen::retryRequested);
    QVERIFY(!retries.wait(5 * kShortInterval));
    QCOMPARE(m_status->text(), shown);
}

void ConnectionScreenTest::restartResetsCount() {
    m_screen->startRetrying(kShortInterval);
    QTRY_VERIFY(m_textsAtRetry.size() >= 3);
    m_screen->stopRetrying();
    QVERIFY(m_bar->isHidden());

    m_textsAtRetry.clear();
    m_screen->startRetrying(kShortInterval);
    QCOMPARE(m_status->text(), kConnecting);
    QVERIFY(m_bar->isVisible());
    QTRY_VERIFY(m_textsAtRetry.size() >= 1);
    QCOMPARE(m_textsAtRetry.first(), attemptText(1));

    // A start while already retrying restarts the count too.
    m_textsAtRetry.clear();
    m_screen->startRetrying(kShortInterval);
    QTRY_VERIFY(m_textsAtRetry.size() >= 1);
    QCOMPARE(m_textsAtRetry.first(), attemptText(1));
}

void ConnectionScreenTest::closeEmitsWithoutStopping() {
    QSignalSpy close(m_screen.get(), &ConnectionScreen::closeRequested);
    m_screen->startRetrying(kShortInterval);
    QTest::mouseClick(m_close, Qt::LeftButton);
    QCOMPARE(close.count(), 1);
    QTest::mouseClick(m_close, Qt::LeftButton);
    QCOMPARE(close.count(), 2);

    QSignalSpy retries(m_screen.get(), &ConnectionScreen::retryRequested);
    QVERIFY(retries.wait());
    QVERIFY(m_bar->isVisible());
}

ORV_TEST_MAIN(ConnectionScreenTest)
#include "tst_connectionscreen.moc"
