/*
 * Exercises ConnectionScreen as a shown widget. init builds a fresh screen for each test and finds
 * its children by object name. It also records the status label's text at every retryRequested, so
 * tick order and attempt numbering can be checked after the fact. Tests drive startRetrying,
 * stopRetrying, setReason and button clicks, then inspect labels, the progress bar's visibility
 * and the screen's own QTimer children. Short intervals keep the tick-driven tests fast, and the
 * QTRY_ macros poll until enough ticks have arrived.
 */
#include "support/TestMain.h"
#include "ui/ConnectionScreen.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using orv::models::HealthStatus;
using orv::ui::ConnectionScreen;

// Registers HealthStatus with the meta-type system so a QList<HealthStatus> can be a data column
// in reasonSaysWhy_data.
Q_DECLARE_METATYPE(orv::models::HealthStatus)

namespace {

// Tick interval in ms for tests that wait on real ticks; a wait of five intervals (100 ms) with no
// signal shows that nothing is ticking.
constexpr int kShortInterval = 20;

// Expected status text while attempt n is under way; attemptText(2) ends in "#2...".
QString attemptText(int attempt) {
    return QStringLiteral("Попытка подключения #%1...").arg(attempt);
}

const QString kConnecting = QStringLiteral("Подключение к серверу...");

} // namespace

class ConnectionScreenTest : public QObject {
    Q_OBJECT

private:
    // Recreated by init and destroyed by cleanup, so no timer or attempt count carries over from
    // one test to the next.
    std::unique_ptr<ConnectionScreen> m_screen;
    // Children owned by m_screen; these pointers dangle once cleanup resets it.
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
    void reasonSaysWhy_data();
    void reasonSaysWhy();
    void countdownShowsSecondsToTheNextTry();
    void retryNowTriesAtOnceAndRestartsTheWait();
    void retryNowOnlyWhileRetrying();
};

void ConnectionScreenTest::init() {
    m_screen = std::make_unique<ConnectionScreen>();
    m_status = m_screen->findChild<QLabel*>("statusLabel");
    m_bar = m_screen->findChild<QProgressBar*>("progressBar");
    m_close = m_screen->findChild<QPushButton*>("closeButton");
    QVERIFY(m_status && m_bar && m_close);
    m_textsAtRetry.clear();
    // A direct connection reads the label during the emission itself, so the recorded text shows
    // what the screen set before it emitted; the connection ends when the screen is destroyed.
    connect(m_screen.get(), &ConnectionScreen::retryRequested, this,
            [this] { m_textsAtRetry << m_status->text(); });
    m_screen->resize(900, 560);
    m_screen->show();
    // Visibility and geometry checks only hold once the window is really exposed.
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
    // wait returns false after 100 ms without an emission, so the screen does not tick on its own
    // before startRetrying.
    QVERIFY(!retries.wait(5 * kShortInterval)); // nothing ticks before a start
}

void ConnectionScreenTest::ticksCountAttempts() {
    m_screen->startRetrying(kShortInterval);
    QCOMPARE(m_status->text(), kConnecting);
    // At least three, because several ticks may fire between two polls; only the first three are
    // compared.
    QTRY_VERIFY(m_textsAtRetry.size() >= 3);
    QCOMPARE(m_textsAtRetry.mid(0, 3),
             (QStringList{attemptText(1), attemptText(2), attemptText(3)}));
    QVERIFY(m_bar->isVisible());
}

void ConnectionScreenTest::firstTickComesOneIntervalAfterStart() {
    // The 5000 ms interval keeps any tick from firing during the checks.
    m_screen->startRetrying(5000);
    auto* timer = m_screen->findChild<QTimer*>();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QVERIFY(!timer->isSingleShot());
    QCOMPARE(timer->interval(), 5000);
    // More than 4 s left means the first try is a whole interval away rather than due at once, and
    // the unchanged status text confirms that no attempt has started yet.
    QVERIFY(timer->remainingTime() > 4000);
    QCOMPARE(m_status->text(), kConnecting);
}

void ConnectionScreenTest::stopKeepsTextAndHidesBar() {
    m_screen->startRetrying(kShortInterval);
    // A loaded machine may fire several ticks between two polls, so wait for "at least".
    QTRY_VERIFY(m_textsAtRetry.size() >= 2);
    m_screen->stopRetrying();
    const QString shown = m_status->text();
    // After stop, the label keeps the text of the last tick, whose number equals the count of
    // emissions seen so far.
    QCOMPARE(shown, attemptText(m_textsAtRetry.size()));
    QVERIFY(m_bar->isHidden());

    QSignalSpy retries(m_screen.get(), &ConnectionScreen::retryRequested);
    // No tick arrives after the stop, and the label is not reset.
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
    // A restart puts back the connecting text at once and shows the bar again before the first
    // tick.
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
    // Each click emits closeRequested synchronously, once per click.
    QTest::mouseClick(m_close, Qt::LeftButton);
    QCOMPARE(close.count(), 1);
    QTest::mouseClick(m_close, Qt::LeftButton);
    QCOMPARE(close.count(), 2);

    QSignalSpy retries(m_screen.get(), &ConnectionScreen::retryRequested);
    // The default five-second wait still sees a tick, so closing neither stops the timer nor hides
    // the bar.
    QVERIFY(retries.wait());
    QVERIFY(m_bar->isVisible());
}

// Each row is a sequence of setReason calls and the reason text expected afterwards; only the last
// call counts, and Reachable empties the text.
void ConnectionScreenTest::reasonSaysWhy_data() {
    QTest::addColumn<QList<HealthStatus>>("reasons");
    QTest::addColumn<QString>("text");

    const QString noAnswer =
        QStringLiteral("Сервер сообщества не отвечает. Проверьте подключение к интернету.");
    const QString maintenance = QStringLiteral(
        "На сервере сообщества идут технические работы. Лаунчер подключится сам, как только они "
        "закончатся.");
    QTest::newRow("no answer") << QList<HealthStatus>{HealthStatus::NoAnswer} << noAnswer;
    QTest::newRow("maintenance") << QList<HealthStatus>{HealthStatus::Maintenance} << maintenance;
    QTest::newRow("maintenance after no answer")
        << QList<HealthStatus>{HealthStatus::NoAnswer, HealthStatus::Maintenance} << maintenance;
    QTest::newRow("down again after maintenance")
        << QList<HealthStatus>{HealthStatus::Maintenance, HealthStatus::NoAnswer} << noAnswer;
    QTest::newRow("reachable clears it")
        << QList<HealthStatus>{HealthStatus::Maintenance, HealthStatus::Reachable} << QString();
}

void ConnectionScreenTest::reasonSaysWhy() {
    QFETCH(QList<HealthStatus>, reasons);
    QFETCH(QString, text);

    auto* reason = m_screen->findChild<QLabel*>("reasonLabel");
    QVERIFY(reason);
    QVERIFY(reason->isHidden()); // nothing to say before a check failed
    // The long interval keeps any tick from changing the status label while the reason is checked.
    m_screen->startRetrying(5000);
    for (HealthStatus status : reasons)
        m_screen->setReason(status);
    QCOMPARE(reason->text(), text);
    // The reason label is shown exactly when it has text.
    QCOMPARE(reason->isVisible(), !text.isEmpty());
    if (text.isEmpty())
        return;
    // Above the attempt line, and the attempt line keeps its own text.
    QVERIFY(reason->geometry().bottom() <= m_status->geometry().top());
    QCOMPARE(m_status->text(), kConnecting);
    QVERIFY(reason->wordWrap());
    // Word wrap keeps the long maintenance message inside the window's width.
    QVERIFY(reason->geometry().right() <= m_screen->width());
}

void ConnectionScreenTest::countdownShowsSecondsToTheNextTry() {
    auto* countdown = m_screen->findChild<QLabel*>("countdownLabel");
    QVERIFY(countdown);
    QVERIFY(countdown->isHidden());

    // The countdown counts whole seconds to the next try, starting from the full interval (3 s
    // here).
    m_screen->startRetrying(3000);
    QVERIFY(countdown->isVisible());
    QCOMPARE(countdown->text(), QStringLiteral("Следующая попытка через 3 с"));
    QTRY_COMPARE(countdown->text(), QStringLiteral("Следующая попытка через 2 с"));
    QTRY_COMPARE(countdown->text(), QStringLiteral("Следующая попытка через 1 с"));
    QVERIFY(m_textsAtRetry.isEmpty()); // "1 с" while the try is still ahead
    // After the try, the count starts over from the whole interval.
    QTRY_COMPARE_WITH_TIMEOUT(m_textsAtRetry.size(), 1, 3000);
    // After the tick the countdown starts over at the full 3 s.
    QTRY_COMPARE(countdown->text(), QStringLiteral("Следующая попытка через 3 с"));

    m_screen->stopRetrying();
    // Stopping hides the countdown too.
    QVERIFY(countdown->isHidden());
}

// A retry-now click emits retryRequested at once with the next attempt number, never emits
// closeRequested, and restarts the wait so the next scheduled try is a whole interval after the
// click.
void ConnectionScreenTest::retryNowTriesAtOnceAndRestartsTheWait() {
    auto* retryNow = m_screen->findChild<QPushButton*>("retryNowButton");
    QVERIFY(retryNow);
    m_screen->startRetrying(5000);
    QVERIFY(retryNow->isVisible());
    QCOMPARE(retryNow->text(), QStringLiteral("Повторить сейчас"));
    QCOMPARE(retryNow->cursor().shape(), Qt::PointingHandCursor);
    // Beside "Закрыть лаунчер", on one row, neither clipped.
    QCOMPARE(retryNow->geometry().center().y(), m_close->geometry().center().y());
    // Retry now sits to the left of the close button.
    QVERIFY(retryNow->geometry().right() < m_close->geometry().left());

    // Each button is at least as wide as its size hint, so neither label is clipped.
    QVERIFY(retryNow->width() >= retryNow->sizeHint().width());
    QVERIFY(m_close->width() >= m_close->sizeHint().width());

    QSignalSpy close(m_screen.get(), &ConnectionScreen::closeRequested);
    QTest::mouseClick(retryNow, Qt::LeftButton);
    // The emission is synchronous: the list is filled as soon as the click returns.
    QCOMPARE(m_textsAtRetry, QStringList{attemptText(1)});
    QTest::mouseClick(retryNow, Qt::LeftButton);
    QCOMPARE(m_textsAtRetry, (QStringList{attemptText(1), attemptText(2)}));
    QCOMPARE(close.count(), 0);

    // The scheduled try counts a whole interval from the last one.
    const auto timers = m_screen->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    bool restarted = false;
    for (QTimer* candidate : timers)
        restarted = restarted || (candidate->interval() == 5000 && candidate->isActive() &&
                                  candidate->remainingTime() > 4000);
    QVERIFY(restarted);
    // The countdown shows the full 5 s again after the click.
    QCOMPARE(m_screen->findChild<QLabel*>("countdownLabel")->text(),
             QStringLiteral("Следующая попытка через 5 с"));
}

// The retry-now button is visible only between startRetrying and stopRetrying; a stop before the
// first tick leaves no attempt recorded.
void ConnectionScreenTest::retryNowOnlyWhileRetrying() {
    auto* retryNow = m_screen->findChild<QPushButton*>("retryNowButton");
    QVERIFY(retryNow->isHidden());
    m_screen->startRetrying(5000);
    QVERIFY(retryNow->isVisible());
    m_screen->stopRetrying();
    QVERIFY(retryNow->isHidden());
    QVERIFY(m_textsAtRetry.isEmpty());
}

ORV_TEST_MAIN(ConnectionScreenTest)
#include "tst_connectionscreen.moc"
