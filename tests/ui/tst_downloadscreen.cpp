/*
 * Tests DownloadScreen's faces: a busy panel with an endless bar, a progress panel with file
 * counts, two bars, speed and time left, and the success, failure and retry states. They also test
 * the static formatters overallPercent, bytesText and timeLeftText. DownloadProgress records built
 * by progress() go through updateProgress. The screen measures speed over windows longer than 500
 * ms on a clock that the tests can replace: useManualClock installs a fake whose time moves only
 * through advance. Each test gets a fresh, shown screen, and reset is checked to return it to its
 * starting state.
 */
#include "models/DownloadProgress.h"
#include "support/TestMain.h"
#include "ui/DownloadScreen.h"
#include "ui/ElidedLabel.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

using orv::models::DownloadProgress;
using orv::ui::DownloadScreen;

namespace {

// Arguments follow the record's meaning, not the order of the assignments: file counts first, then
// the current file's bytes and size, then the bytes received and the total for the pack. Zero
// sizes mean unknown, and currentFile is always set to a fixed name.
DownloadProgress progress(int completed, int total, int failed, std::int64_t fileBytes = 0,
                          std::int64_t fileTotal = 0, std::int64_t downloaded = 0,
                          std::int64_t totalBytes = 0) {
    DownloadProgress p;
    p.totalBytes = totalBytes;
    p.completedFiles = completed;
    p.totalFiles = total;
    p.failedFiles = failed;
    p.currentFileBytes = fileBytes;
    p.currentFileTotal = fileTotal;
    p.downloadedBytes = downloaded;
    p.currentFile = "mods/example.jar";
    return p;
}

const QString kPreparing = QStringLiteral("Подготовка...");
const QString kSpeedPending = QStringLiteral("Скорость: расчёт...");
const QString kBlue = QStringLiteral("color: #26A4EF;");
// 2^20; the expected texts use binary units, so 1 МБ here is 1048576 bytes.
constexpr std::int64_t kMiB = 1048576;

} // namespace

class DownloadScreenTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DownloadScreen> m_screen;
    std::int64_t m_nowMs = 0;

    // Looks up a child by object name and aborts the whole run with qFatal if it is missing, so
    // callers can dereference the result without checking.
    template <typename T>
    T* child(const char* name) const {
        T* widget = m_screen->findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no child %s", name);
        return widget;
    }
    QLabel* label(const char* name) const { return child<QLabel>(name); }
    QProgressBar* bar(const char* name) const { return child<QProgressBar>(name); }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    // isHidden reads each panel's own flag, independent of whether its parents are shown; on the
    // busy face only the busy panel is unhidden.
    bool busyFace() const {
        return !child<QWidget>("busyPanel")->isHidden() &&
               child<QWidget>("progressPanel")->isHidden();
    }
    bool progressFace() const {
        return child<QWidget>("busyPanel")->isHidden() &&
               !child<QWidget>("progressPanel")->isHidden();
    }
    // Time under the test's control: the speed window only sees what advance() lets pass.
    void useManualClock() {
        // The lambda captures this and reads m_nowMs on every call, so time passes only through
        // advance. Call it before the first updateProgress of a test that depends on timing.
        m_nowMs = 1'000'000;
        m_screen->setClock([this] { return m_nowMs; });
    }
    // Moves the fake clock only; nothing actually waits.
    void advance(std::int64_t ms) { m_nowMs += ms; }

private slots:
    void init();
    void cleanup();
    void startsOnBusyFace();
    void countsAndBars_data();
    void countsAndBars();
    void zeroTotalsLeaveBarsAlone();
    void overallBarCountsBytesOnceKnown_data();
    void overallBarCountsBytesOnceKnown();
    void currentFileIsNamed();
    void longFileNameIsCutInTheMiddle();
    void speedChangesOnlyAfterHalfASecond();
    void speedIsMebibytesPerSecond_data();
    void speedIsMebibytesPerSecond();
    void speedUsesRealTimeByDefault();
    void bytesText_data();
    void bytesText();
    void bytesLineShowsOnlyWithATotal();
    void timeLeftText_data();
    void timeLeftText();
    void timeLeftShowsOnlyWhileTheSpeedIsKnown();
    void timeLeftFollowsASmoothedSpeed_data();
    void timeLeftFollowsASmoothedSpeed();
    void resultFaceKeepsTheLastCounts_data();
    void resultFaceKeepsTheLastCounts();
    void failureTitleIsTheCallers();
    void resultFaceShowsCountsOnlyAfterFiles_data();
    void resultFaceShowsCountsOnlyAfterFiles();
    void statusMirrorsToBusyTextOnlyOnBusyFace();
    void showBusyReturnsToBusyFace();
    void failureShowsMessageAndBack();
    void successShowsGreenLine();
    void resetAfterFailure();
    void buttonsEmit();
    void retryOnlyOnRetryableFailure_data();
    void retryOnlyOnRetryableFailure();
    void retryHiddenByWhatComesNext_data();
    void retryHiddenByWhatComesNext();
};

void DownloadScreenTest::init() {
    m_screen = std::make_unique<DownloadScreen>();
    m_screen->resize(900, 560);
    m_screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
}

void DownloadScreenTest::cleanup() {
    m_screen.reset();
}

void DownloadScreenTest::startsOnBusyFace() {
    QVERIFY(busyFace());
    QCOMPARE(label("busyLabel")->text(), kPreparing);
    QCOMPARE(label("statusLabel")->text(), kPreparing);
    QCOMPARE(label("filesLabel")->text(), QStringLiteral("0/0 файлов"));
    QCOMPARE(label("speedLabel")->text(), kSpeedPending);
    // A maximum of 0 makes QProgressBar draw its busy indicator.
    QCOMPARE(bar("busyBar")->maximum(), 0); // endless
    QCOMPARE(bar("busyBar")->size(), QSize(300, 6));
    QVERIFY(!button("cancelButton")->isHidden());
    QVERIFY(button("backButton")->isHidden());
    QCOMPARE(button("cancelButton")->text(), QStringLiteral("Отмена"));
    QCOMPARE(button("backButton")->text(), QStringLiteral("Назад"));
    QCOMPARE(button("cancelButton")->cursor().shape(), Qt::PointingHandCursor);
}

// The noun forms follow the total and the failed count (1 and 21 take one form, 2 to 4 another, 0,
// 10 and 11 a third). Percentages are truncated: 2/3 gives 66 and 999/1000 gives 99. With no byte
// total the overall bar goes by files, as in 14/21 = 66. The 3e9 of 4e9 row gives 75, which needs
// 64-bit arithmetic.
void DownloadScreenTest::countsAndBars_data() {
    QTest::addColumn<DownloadProgress>("record");
    QTest::addColumn<QString>("files");
    QTest::addColumn<int>("overall");
    QTest::addColumn<int>("file");

    QTest::newRow("3 of 10, 1 failed")
        << progress(3, 10, 1, 512, 1024) << "3/10 файлов (1 ошибка)" << 30 << 50;
    QTest::newRow("truncated, not rounded")
        << progress(2, 3, 0, 999, 1000) << "2/3 файла (0 ошибок)" << 66 << 99;
    QTest::newRow("all done") << progress(7, 7, 0, 4096, 4096) << "7/7 файлов (0 ошибок)" << 100
                              << 100;
    QTest::newRow("large file") << progress(0, 1, 0, 3'000'000'000LL, 4'000'000'000LL)
                                << "0/1 файл (0 ошибок)" << 0 << 75;
    QTest::newRow("21 files, 2 failed")
        << progress(14, 21, 2, 1, 4) << "14/21 файл (2 ошибки)" << 66 << 25;
    QTest::newRow("112 files, 11 failed")
        << progress(56, 112, 11, 0, 8) << "56/112 файлов (11 ошибок)" << 50 << 0;
}

void DownloadScreenTest::countsAndBars() {
    QFETCH(DownloadProgress, record);
    QFETCH(QString, files);
    QFETCH(int, overall);
    QFETCH(int, file);

    m_screen->updateProgress(record);
    QVERIFY(progressFace());
    QCOMPARE(label("filesLabel")->text(), files);
    QCOMPARE(bar("overallBar")->value(), overall);
    QCOMPARE(bar("fileBar")->value(), file);
}

// The second record's zero totals leave the bars at their previous values (4/10 = 40 and 30/100 =
// 30), while the files text still updates. Once a record has arrived, the error part is shown even
// with 0 files.
void DownloadScreenTest::zeroTotalsLeaveBarsAlone() {
    m_screen->updateProgress(progress(4, 10, 0, 30, 100));
    m_screen->updateProgress(progress(0, 0, 2, 50, 0));
    QCOMPARE(label("filesLabel")->text(), QStringLiteral("0/0 файлов (2 ошибки)"));
    QCOMPARE(bar("overallBar")->value(), 40);
    QCOMPARE(bar("fileBar")->value(), 30);
}

// Once totalBytes is known, the overall bar follows bytes. For example, 12 MiB of 102 MiB is
// 11.76, shown as 11. With 3 of 4 files done it stays below 100 (99 here) even when retried bytes
// exceed the total. It reaches 100 only when every file is done, even one byte short. The 3e9 of
// 6e9 row needs 64-bit arithmetic.
void DownloadScreenTest::overallBarCountsBytesOnceKnown_data() {
    QTest::addColumn<DownloadProgress>("record");
    QTest::addColumn<int>("overall");

    // Two small files done, the big one at a tenth: the pack is about a tenth done, not 66 %.
    QTest::newRow("big file at 10 %")
        << progress(2, 3, 0, 10 * kMiB, 100 * kMiB, 2 * kMiB + 10 * kMiB, 102 * kMiB) << 11;
    QTest::newRow("sizes unknown: by files")
        << progress(2, 3, 0, 10 * kMiB, 100 * kMiB, 12 * kMiB, 0) << 66;
    QTest::newRow("nothing received yet") << progress(0, 4, 0, 0, 0, 0, 40 * kMiB) << 0;
    QTest::newRow("retried bytes never show full early")
        << progress(3, 4, 0, 0, 0, 45 * kMiB, 40 * kMiB) << 99;
    QTest::newRow("every file done") << progress(4, 4, 0, 0, 0, 40 * kMiB - 1, 40 * kMiB) << 100;
    QTest::newRow("huge pack") << progress(1, 2, 0, 0, 0, 3'000'000'000LL, 6'000'000'000LL) << 50;
}

void DownloadScreenTest::overallBarCountsBytesOnceKnown() {
    QFETCH(DownloadProgress, record);
    QFETCH(int, overall);
    m_screen->updateProgress(record);
    QCOMPARE(bar("overallBar")->value(), overall);
    // The bar and the static helper agree for every row.
    QCOMPARE(DownloadScreen::overallPercent(record), overall);
}

void DownloadScreenTest::currentFileIsNamed() {
    auto* name = child<orv::ui::ElidedLabel>("currentFileLabel");
    QVERIFY(name->isHidden());

    DownloadProgress record = progress(1, 3, 0, 10, 100);
    record.currentFile = "mods/jei-1.20.1.jar";
    m_screen->updateProgress(record);
    QVERIFY(name->isVisible());
    QCOMPARE(name->text(), QStringLiteral("mods/jei-1.20.1.jar"));
    // Elision depends on the label's laid-out width, so the check waits until layout has given it
    // one.
    QTRY_VERIFY(name->width() > 0 && !name->isElided()); // once laid out, it fits whole
    // In the current file's group, above its bar.
    QCOMPARE(name->parentWidget(), child<QWidget>("fileGroup"));
    QVERIFY(name->geometry().bottom() < bar("fileBar")->geometry().top());

    // A record that names no file (between files) keeps the last one on screen.
    record.currentFile.clear();
    m_screen->updateProgress(record);
    QCOMPARE(name->text(), QStringLiteral("mods/jei-1.20.1.jar"));

    // reset both hides and empties the file name.
    m_screen->reset();
    QVERIFY(name->isHidden());
    QVERIFY(name->text().isEmpty());
}

void DownloadScreenTest::longFileNameIsCutInTheMiddle() {
    // Two hundred characters make the path wider than the 900-pixel window.
    const QString path = QStringLiteral("resourcepacks/") + QString(200, QLatin1Char('x')) +
                         QStringLiteral("/textures/very-last-part.png");
    DownloadProgress record = progress(1, 3, 0, 10, 100);
    record.currentFile = path.toStdString();
    m_screen->updateProgress(record);

    auto* name = child<orv::ui::ElidedLabel>("currentFileLabel");
    QTRY_VERIFY(name->width() > 0);
    QVERIFY(name->isElided());
    QCOMPARE(name->elideMode(), Qt::ElideMiddle);
    // The tooltip carries the whole path while the label shows it cut in the middle.
    QTRY_COMPARE(name->toolTip(), path); // the whole path is a hover away
    // The window does not widen for it.
    QVERIFY(m_screen->width() <= 900);
    QVERIFY(name->geometry().right() < m_screen->width());
}

// The window opens at the first record, so the 5 s before it do not count. At 200, 400 and exactly
// 500 ms the speed is still pending. At 800 ms, 4 MiB have arrived since the opening record's 0,
// giving 4 / 0.8 = 5.0 MiB/s. That record opens the next window, so 400 ms later nothing changes.
void DownloadScreenTest::speedChangesOnlyAfterHalfASecond() {
    useManualClock();
    QLabel* speed = label("speedLabel");

    // The wait before the first record is not download time.
    advance(5000);
    m_screen->updateProgress(progress(0, 10, 0, 0, 100, 0));
    QCOMPARE(speed->text(), kSpeedPending);

    advance(200);
    m_screen->updateProgress(progress(1, 10, 0, 10, 100, 1048576));
    QCOMPARE(bar("overallBar")->value(), 10);
    QCOMPARE(speed->text(), kSpeedPending);

    advance(200);
    m_screen->updateProgress(progress(2, 10, 0, 20, 100, 2097152));
    QCOMPARE(bar("overallBar")->value(), 20);
    QCOMPARE(label("filesLabel")->text(), QStringLiteral("2/10 файлов (0 ошибок)"));
    QCOMPARE(speed->text(), kSpeedPending);

    advance(100); // exactly 500 ms: still inside the window
    m_screen->updateProgress(progress(2, 10, 0, 30, 100, 2097152));
    QCOMPARE(speed->text(), kSpeedPending);

    advance(300); // 800 ms since the window opened
    m_screen->updateProgress(progress(3, 10, 0, 40, 100, 4194304));
    QCOMPARE(speed->text(), QStringLiteral("Скорость: 5,0 МБ/с"));

    // Between windows the line stays as it was.
    advance(400);
    m_screen->updateProgress(progress(4, 10, 0, 50, 100, 9999999));
    QCOMPARE(speed->text(), QStringLiteral("Скорость: 5,0 МБ/с"));
}

void DownloadScreenTest::speedIsMebibytesPerSecond_data() {
    QTest::addColumn<std::int64_t>("bytes");
    QTest::addColumn<std::int64_t>("ms");
    QTest::addColumn<QString>("text");

    QTest::newRow("300 B/s") << std::int64_t(300) << std::int64_t(1000) << "Скорость: 300 Б/с";
    QTest::newRow("1000 B/s") << std::int64_t(1000) << std::int64_t(1000) << "Скорость: 1000 Б/с";
    QTest::newRow("nothing in 1 s") << std::int64_t(0) << std::int64_t(1000) << "Скорость: 0 Б/с";
    QTest::newRow("12 KiB/s") << std::int64_t(24576) << std::int64_t(2000) << "Скорость: 12 КБ/с";
    QTest::newRow("1.5 KiB/s") << std::int64_t(1536) << std::int64_t(1000) << "Скорость: 1,5 КБ/с";
    QTest::newRow("5 MiB in 2 s") << std::int64_t(5242880) << std::int64_t(2000)
                                  << "Скорость: 2,5 МБ/с";
    QTest::newRow("1 MB (decimal) in 1 s")
        << std::int64_t(1000000) << std::int64_t(1000) << "Скорость: 977 КБ/с";
    QTest::newRow("just past the window")
        << std::int64_t(1048576) << std::int64_t(501) << "Скорость: 2,0 МБ/с";
}

void DownloadScreenTest::speedIsMebibytesPerSecond() {
    QFETCH(std::int64_t, bytes);
    QFETCH(std::int64_t, ms);
    QFETCH(QString, text);

    useManualClock();
    // The first record opens the window at 0 bytes; the second closes it ms later with the row's
    // bytes.
    m_screen->updateProgress(progress(0, 5, 0, 0, 0, 0));
    advance(ms);
    m_screen->updateProgress(progress(0, 5, 0, 0, 0, bytes));
    QCOMPARE(label("speedLabel")->text(), text);
}

void DownloadScreenTest::speedUsesRealTimeByDefault() {
    const DownloadProgress record = progress(1, 2, 0, 0, 0, 1048576);
    QLabel* speed = label("speedLabel");
    m_screen->updateProgress(record);
    QCOMPARE(speed->text(), kSpeedPending);
    // The comma expression feeds the same record on every poll until real time has passed the 500
    // ms window. Only the prefix and the per-second suffix are checked, since the figure depends
    // on real timing.
    QTRY_VERIFY_WITH_TIMEOUT((m_screen->updateProgress(record), speed->text() != kSpeedPending),
                             3000);
    QVERIFY(speed->text().startsWith(QStringLiteral("Скорость: ")));
    QVERIFY(speed->text().endsWith(QStringLiteral("/с")));
}

// The text is empty when the total is unknown (0). Each amount picks its own binary unit and shows
// one decimal below ten, else a whole number: 12,897,485 B = 12.3 MiB, shown as 12, and
// 478,884,659 B = 456.7 MiB, shown as 457. The done amount is clamped to between 0 and the total,
// and totals past 4 GiB work.
void DownloadScreenTest::bytesText_data() {
    QTest::addColumn<std::int64_t>("done");
    QTest::addColumn<std::int64_t>("total");
    QTest::addColumn<QString>("text");

    QTest::newRow("unknown total") << std::int64_t(5 * kMiB) << std::int64_t(0) << QString();
    QTest::newRow("nothing yet") << std::int64_t(0) << std::int64_t(100 * kMiB) << "0 Б / 100 МБ";
    QTest::newRow("below a megabyte: kilobytes, not 0.0 МБ")
        << std::int64_t(300 * 1024) << std::int64_t(700 * 1024) << "300 КБ / 700 КБ";
    QTest::newRow("each amount in its own unit")
        << std::int64_t(512 * 1024) << std::int64_t(3 * kMiB + kMiB / 2) << "512 КБ / 3,5 МБ";
    QTest::newRow("a few bytes") << std::int64_t(12) << std::int64_t(900) << "12 Б / 900 Б";
    QTest::newRow("one decimal below ten, whole above")
        << std::int64_t(12'897'485) << std::int64_t(478'884'659) << "12 МБ / 457 МБ";
    QTest::newRow("binary units, not 10^6")
        << std::int64_t(1'000'000) << std::int64_t(2'000'000) << "977 КБ / 1,9 МБ";
    QTest::newRow("beyond 4 GiB") << std::int64_t(5'368'709'120LL) << std::int64_t(6'442'450'944LL)
                                  << "5,0 ГБ / 6,0 ГБ";
    QTest::newRow("never more than the total")
        << std::int64_t(3 * kMiB) << std::int64_t(2 * kMiB) << "2,0 МБ / 2,0 МБ";
    QTest::newRow("never less than none")
        << std::int64_t(-5) << std::int64_t(2048) << "0 Б / 2,0 КБ";
}

void DownloadScreenTest::bytesText() {
    QFETCH(std::int64_t, done);
    QFETCH(std::int64_t, total);
    QFETCH(QString, text);
    QCOMPARE(DownloadScreen::bytesText(done, total), text);
}

// The bytes line shows only while the record has a byte total, and it is not carried into the next
// batch after reset.
void DownloadScreenTest::bytesLineShowsOnlyWithATotal() {
    QLabel* bytes = label("bytesLabel");
    QVERIFY(bytes->isHidden());

    m_screen->updateProgress(progress(1, 4, 0, 0, 0, 3 * kMiB, 0));
    QVERIFY(bytes->isHidden());

    m_screen->updateProgress(progress(2, 4, 0, 0, 0, 3 * kMiB + kMiB / 2, 10 * kMiB));
    QVERIFY(bytes->isVisible());
    QCOMPARE(bytes->text(), QStringLiteral("3,5 МБ / 10 МБ"));
    // On the counts' line, after them.
    QCOMPARE(bytes->geometry().center().y(), label("filesLabel")->geometry().center().y());
    QVERIFY(bytes->geometry().left() > label("filesLabel")->geometry().right());

    m_screen->reset();
    m_screen->updateProgress(progress(0, 4, 0));
    QVERIFY(bytes->isHidden());
}

void DownloadScreenTest::timeLeftText_data() {
    QTest::addColumn<std::int64_t>("bytesLeft");
    QTest::addColumn<double>("bytesPerSecond");
    QTest::addColumn<QString>("text");

    // At 1 MiB/s, count MiB take count seconds, so the row names read as durations.
    const auto seconds = [](std::int64_t count) {
        return count * kMiB;
    };
    const double mibPerSecond = static_cast<double>(kMiB);

    // The text is empty when nothing is left or the speed is not positive. Seconds are rounded up,
    // so 1 byte gives 1 s, and 59.5 s becomes a whole minute with the zero seconds dropped.
    // 270,000,000 B at 2 MiB/s is 128.7 s, so 129 s, shown as 2 min 9 s. Above an hour the minutes
    // are rounded up (3601 s gives 1 h 1 min), 86400 s is still 24 h, and anything longer reads as
    // more than a day.
    QTest::newRow("nothing left") << std::int64_t(0) << mibPerSecond << QString();
    QTest::newRow("speed zero") << seconds(10) << 0.0 << QString();
    QTest::newRow("speed negative") << seconds(10) << -mibPerSecond << QString();
    QTest::newRow("one byte: rounded up to 1 s")
        << std::int64_t(1) << mibPerSecond << "Осталось: 1 с";
    QTest::newRow("45 s") << seconds(45) << mibPerSecond << "Осталось: 45 с";
    QTest::newRow("59.5 s rounds up to a minute")
        << seconds(59) + kMiB / 2 << mibPerSecond << "Осталось: 1 мин";
    QTest::newRow("2 min 10 s") << seconds(130) << mibPerSecond << "Осталось: 2 мин 10 с";
    QTest::newRow("at 2 MiB/s") << std::int64_t(270'000'000) << 2.0 * mibPerSecond
                                << "Осталось: 2 мин 9 с";
    QTest::newRow("59 min 59 s") << seconds(3599) << mibPerSecond << "Осталось: 59 мин 59 с";
    QTest::newRow("1 h") << seconds(3600) << mibPerSecond << "Осталось: 1 ч";
    QTest::newRow("1 h and a second: minutes rounded up")
        << seconds(3601) << mibPerSecond << "Осталось: 1 ч 1 мин";
    QTest::newRow("2 h 5 min") << seconds(7500) << mibPerSecond << "Осталось: 2 ч 5 мин";
    QTest::newRow("a day") << seconds(86400) << mibPerSecond << "Осталось: 24 ч";
    QTest::newRow("longer than a day")
        << seconds(86401) << mibPerSecond << "Осталось: больше суток";
    QTest::newRow("a crawl") << std::int64_t(400'000'000) << 1.0 << "Осталось: больше суток";
}

void DownloadScreenTest::timeLeftText() {
    QFETCH(std::int64_t, bytesLeft);
    QFETCH(double, bytesPerSecond);
    QFETCH(QString, text);
    QCOMPARE(DownloadScreen::timeLeftText(bytesLeft, bytesPerSecond), text);
}

// The first window gives 2.0 MiB/s, but the estimate stays hidden. After the second window 16 MiB
// of 20 are left at 2 MiB/s, so 8 s. It sits on the speed line and is hidden by a result or a
// reset.
void DownloadScreenTest::timeLeftShowsOnlyWhileTheSpeedIsKnown() {
    useManualClock();
    QLabel* timeLeft = label("timeLeftLabel");
    QVERIFY(timeLeft->isHidden());

    m_screen->updateProgress(progress(0, 10, 0, 0, 0, 0, 20 * kMiB));
    QCOMPARE(label("speedLabel")->text(), kSpeedPending);
    QVERIFY(timeLeft->isHidden());

    // One window gives a speed, but too little to estimate the rest with.
    advance(1000);
    m_screen->updateProgress(progress(1, 10, 0, 0, 0, 2 * kMiB, 20 * kMiB));
    QCOMPARE(label("speedLabel")->text(), QStringLiteral("Скорость: 2,0 МБ/с"));
    QVERIFY(timeLeft->isHidden());

    advance(1000);
    m_screen->updateProgress(progress(2, 10, 0, 0, 0, 4 * kMiB, 20 * kMiB));
    QVERIFY(timeLeft->isVisible());
    QCOMPARE(timeLeft->text(), QStringLiteral("Осталось: 8 с"));
    QCOMPARE(timeLeft->geometry().center().y(), label("speedLabel")->geometry().center().y());

    // Nothing is on its way once the result shows, nor after a reset.
    m_screen->showResult(false, QStringLiteral("Установка не удалась: нет места"));
    QVERIFY(timeLeft->isHidden());
    m_screen->reset();
    m_screen->updateProgress(progress(0, 10, 0, 0, 0, 0, 10 * kMiB));
    QVERIFY(timeLeft->isHidden());
}

void DownloadScreenTest::timeLeftFollowsASmoothedSpeed_data() {
    // Bytes received in each half-second window of a 20 MiB download, and the estimate shown
    // once the download has run for the whole table.
    QTest::addColumn<QList<std::int64_t>>("windows");
    QTest::addColumn<QString>("timeLeft");

    const std::int64_t half = kMiB / 2;
    // Each 0.5 MiB window lasts 501 ms (0.998 MiB/s). After six windows 17 MiB are left, which is
    // 17.03 s, rounded up to 18.
    QTest::newRow("steady 1 MiB/s")
        << QList<std::int64_t>{half, half, half, half, half, half} << "Осталось: 18 с";
    // A slow start (the first connection) does not make a ten-second download read as forty.
    QTest::newRow("slow start, then 2 MiB/s")
        << QList<std::int64_t>{kMiB / 16, kMiB, kMiB, kMiB, kMiB, kMiB, kMiB, kMiB}
        << "Осталось: 8 с";
    // One stalled window slows the estimate down; it does not stop it.
    QTest::newRow("a stall among 1 MiB/s")
        << QList<std::int64_t>{half, half, half, half, 0, half} << "Осталось: 22 с";
}

void DownloadScreenTest::timeLeftFollowsASmoothedSpeed() {
    QFETCH(QList<std::int64_t>, windows);
    QFETCH(QString, timeLeft);

    useManualClock();
    std::int64_t received = 0;
    m_screen->updateProgress(progress(0, 10, 0, 0, 0, received, 20 * kMiB));
    QStringList estimates;
    for (const std::int64_t bytes : windows) {
        // 501 ms closes one window per step, just past the 500 ms limit.
        advance(501);
        received += bytes;
        m_screen->updateProgress(progress(0, 10, 0, 0, 0, received, 20 * kMiB));
        estimates << label("timeLeftLabel")->text();
    }
    QVERIFY2(label("timeLeftLabel")->isVisible(), qPrintable(estimates.join(" | ")));
    QCOMPARE(label("timeLeftLabel")->text(), timeLeft);
    // The estimate moves as the download does: never the same figure over the whole run.
    estimates.removeAll(QString());
    estimates.removeDuplicates();
    QVERIFY2(estimates.size() > 1, qPrintable(estimates.join(" | ")));
}

// With every file done the bar is full even though bytes show 90 of 100. The failed row keeps 50
// %, and only a record with failures marks the files label in the error colour.
void DownloadScreenTest::resultFaceKeepsTheLastCounts_data() {
    QTest::addColumn<DownloadProgress>("last");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("files");
    QTest::addColumn<int>("overall");
    QTest::addColumn<bool>("failedMarked");
    QTest::newRow("all installed")
        << progress(6, 6, 0, 100, 100, 90, 100) << true << "6/6 файлов (0 ошибок)" << 100 << false;
    QTest::newRow("one failed") << progress(3, 4, 1, 0, 100, 50, 100) << false
                                << "3/4 файла (1 ошибка)" << 50 << true;
}

// The result face shows the batch's last counts as they were, the failed files in the error
// colour.
void DownloadScreenTest::resultFaceKeepsTheLastCounts() {
    QFETCH(DownloadProgress, last);
    QFETCH(bool, success);
    QFETCH(QString, files);
    QFETCH(int, overall);
    QFETCH(bool, failedMarked);

    // An earlier record is fed first, so the result face must keep the last record rather than the
    // first.
    m_screen->updateProgress(progress(1, last.totalFiles, 0, 0, 100, 10, 100));
    m_screen->updateProgress(last);
    if (success)
        m_screen->showResult(true, QString());
    else
        m_screen->showFailure(QStringLiteral("Обновление не удалось"),
                              QStringLiteral("Файл повреждён"), true);
    QCOMPARE(label("filesLabel")->text(), files);
    QVERIFY(label("filesLabel")->isVisible());
    QCOMPARE(bar("overallBar")->value(), overall);
    QCOMPARE(label("filesLabel")->styleSheet().contains(QStringLiteral("#ff6b6b")), failedMarked);

    m_screen->reset();
    QVERIFY(!label("filesLabel")->styleSheet().contains(QStringLiteral("#ff6b6b")));
}

// showFailure uses the caller's title in the error colour and its message below it. With the last
// argument false no retry is offered, and cancel is gone.
void DownloadScreenTest::failureTitleIsTheCallers() {
    m_screen->showFailure(QStringLiteral("Не удалось подготовить Java"),
                          QStringLiteral("Java не найдена"), false);
    QCOMPARE(label("statusLabel")->text(), QStringLiteral("Не удалось подготовить Java"));
    QVERIFY(label("statusLabel")->styleSheet().contains(QStringLiteral("#ff6b6b")));
    QCOMPARE(label("messageLabel")->text(), QStringLiteral("Java не найдена"));
    QVERIFY(button("backButton")->isVisible());
    QVERIFY(button("retryButton")->isHidden());
    QVERIFY(button("cancelButton")->isHidden());
}

// The count groups appear on the result face only if some record had files to count. Four of 4
// failing still counts, while a record with 0 files does not.
void DownloadScreenTest::resultFaceShowsCountsOnlyAfterFiles_data() {
    QTest::addColumn<QList<DownloadProgress>>("records");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("countsShown");

    QTest::newRow("failed before any progress") << QList<DownloadProgress>{} << false << false;
    QTest::newRow("failed after a record without files")
        << QList<DownloadProgress>{progress(0, 0, 0)} << false << false;
    QTest::newRow("failed after files")
        << QList<DownloadProgress>{progress(0, 4, 4)} << false << true;
    QTest::newRow("succeeded without downloads") << QList<DownloadProgress>{} << true << false;
    QTest::newRow("succeeded after files")
        << QList<DownloadProgress>{progress(4, 4, 0)} << true << true;
}

void DownloadScreenTest::resultFaceShowsCountsOnlyAfterFiles() {
    QFETCH(QList<DownloadProgress>, records);
    QFETCH(bool, success);
    QFETCH(bool, countsShown);

    // Starts from the busy face, so showResult must switch to the progress panel itself.
    m_screen->showBusy(QStringLiteral("Проверка обновлений..."));
    for (const DownloadProgress& record : records)
        m_screen->updateProgress(record);
    const QString message =
        success ? QString() : QStringLiteral("Установка не удалась: Failed to fetch manifest");
    m_screen->showResult(success, message);

    QVERIFY(progressFace());
    QVERIFY(label("statusLabel")->isVisible());
    QCOMPARE(label("messageLabel")->isVisible(), !success);
    QCOMPARE(child<QWidget>("overallGroup")->isVisible(), countsShown);
    QCOMPARE(child<QWidget>("fileGroup")->isVisible(), countsShown);
    QCOMPARE(label("filesLabel")->isVisible(), countsShown);
    QCOMPARE(bar("overallBar")->isVisible(), countsShown);
    QCOMPARE(bar("fileBar")->isVisible(), countsShown);
    QVERIFY(button("backButton")->isVisible());

    // The next play counts again.
    m_screen->reset();
    m_screen->updateProgress(progress(0, 2, 0));
    QVERIFY(child<QWidget>("overallGroup")->isVisible());
    QVERIFY(child<QWidget>("fileGroup")->isVisible());
    QCOMPARE(label("filesLabel")->text(), QStringLiteral("0/2 файла (0 ошибок)"));
}

// setStatus always sets statusLabel, but copies the text to busyLabel only while the busy face is
// shown.
void DownloadScreenTest::statusMirrorsToBusyTextOnlyOnBusyFace() {
    m_screen->showBusy(QStringLiteral("Проверка доступа..."));
    m_screen->setStatus(QStringLiteral("Проверка Java..."));
    QVERIFY(busyFace());
    QCOMPARE(label("busyLabel")->text(), QStringLiteral("Проверка Java..."));
    QCOMPARE(label("statusLabel")->text(), QStringLiteral("Проверка Java..."));

    m_screen->updateProgress(progress(1, 4, 0));
    m_screen->setStatus(QStringLiteral("Загрузка файлов..."));
    QVERIFY(progressFace());
    QCOMPARE(label("statusLabel")->text(), QStringLiteral("Загрузка файлов..."));
    QCOMPARE(label("busyLabel")->text(), QStringLiteral("Проверка Java..."));
}

void DownloadScreenTest::showBusyReturnsToBusyFace() {
    m_screen->updateProgress(progress(4, 4, 0));
    m_screen->showBusy(QStringLiteral("Запуск игры..."));
    QVERIFY(busyFace());
    QCOMPARE(label("busyLabel")->text(), QStringLiteral("Запуск игры..."));
    // Progress already shown survives a busy phase.
    QCOMPARE(label("filesLabel")->text(), QStringLiteral("4/4 файла (0 ошибок)"));
}

// showResult(false, ...) uses its own fixed title and puts the caller's text in messageLabel below
// it.
void DownloadScreenTest::failureShowsMessageAndBack() {
    m_screen->showBusy(QStringLiteral("Запуск игры..."));
    m_screen->showResult(false, QStringLiteral("Не удалось установить Java 17"));

    QVERIFY(progressFace());
    QLabel* status = label("statusLabel");
    QCOMPARE(status->text(), QStringLiteral("Обновление не удалось"));
    // The whole stylesheet is compared, so any change to the error style breaks this check.
    QCOMPARE(status->styleSheet(), QStringLiteral("color: #ff6b6b; font-weight: bold;"));
    QLabel* message = label("messageLabel");
    QVERIFY(message->isVisible());
    QCOMPARE(message->text(), QStringLiteral("Не удалось установить Java 17"));
    QVERIFY(message->geometry().top() >= status->geometry().bottom());
    QVERIFY(button("cancelButton")->isHidden());
    QVERIFY(button("backButton")->isVisible());
    QVERIFY(button("retryButton")->isHidden()); // retry is the caller's explicit offer
}

// Success uses a fixed title in green and shows no message line.
void DownloadScreenTest::successShowsGreenLine() {
    m_screen->showResult(true, QString());
    QCOMPARE(label("statusLabel")->text(), QStringLiteral("Готово к игре!"));
    QCOMPARE(label("statusLabel")->styleSheet(),
             QStringLiteral("color: #92FF94; font-weight: bold;"));
    QVERIFY(label("messageLabel")->isHidden());
    QVERIFY(button("backButton")->isVisible());
}

// After reset the red status style gives way to the blue one, and the files text drops its error
// part.
void DownloadScreenTest::resetAfterFailure() {
    useManualClock();
    advance(1000);
    m_screen->updateProgress(progress(3, 10, 1, 5, 10, 2097152));
    m_screen->showResult(false, QStringLiteral("Установка не удалась: нет места"));

    m_screen->reset();
    QVERIFY(busyFace());
    QCOMPARE(label("busyLabel")->text(), kPreparing);
    QCOMPARE(label("statusLabel")->text(), kPreparing);
    QCOMPARE(label("statusLabel")->styleSheet(), kBlue);
    QVERIFY(label("messageLabel")->isHidden());
    QCOMPARE(label("filesLabel")->text(), QStringLiteral("0/0 файлов"));
    QCOMPARE(label("speedLabel")->text(), kSpeedPending);
    QCOMPARE(bar("overallBar")->value(), 0);
    QCOMPARE(bar("fileBar")->value(), 0);
    QVERIFY(!button("cancelButton")->isHidden());
    QVERIFY(button("backButton")->isHidden());

    // The speed window and byte count start over: a new batch counts from its first record.
    advance(400);
    // The first record after reset opens a new window at 0 bytes; 1 MiB one second later gives
    // exactly 1,0 МБ/с, and the prior batch's 2 MiB do not count.
    m_screen->updateProgress(progress(0, 2, 0, 0, 0, 0));
    QCOMPARE(label("speedLabel")->text(), kSpeedPending);
    advance(1000);
    m_screen->updateProgress(progress(0, 2, 0, 0, 0, 1048576));
    QCOMPARE(label("speedLabel")->text(), QStringLiteral("Скорость: 1,0 МБ/с"));
}

// Cancel is usable from the start; back appears only with a result.
void DownloadScreenTest::buttonsEmit() {
    QSignalSpy cancel(m_screen.get(), &DownloadScreen::cancelRequested);
    QSignalSpy back(m_screen.get(), &DownloadScreen::backRequested);
    QTest::mouseClick(button("cancelButton"), Qt::LeftButton);
    QCOMPARE(cancel.count(), 1);
    QCOMPARE(back.count(), 0);

    m_screen->showResult(false, QStringLiteral("Не удалось запустить Minecraft"));
    QTest::mouseClick(button("backButton"), Qt::LeftButton);
    QCOMPARE(cancel.count(), 1);
    QCOMPARE(back.count(), 1);
}

// Retry is offered only for a failure whose canRetry is true; success never shows it.
void DownloadScreenTest::retryOnlyOnRetryableFailure_data() {
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("canRetry");
    QTest::addColumn<bool>("shown");

    QTest::newRow("failure that may pass") << false << true << true;
    QTest::newRow("failure that will not") << false << false << false;
    QTest::newRow("success never offers it") << true << true << false;
}

void DownloadScreenTest::retryOnlyOnRetryableFailure() {
    QFETCH(bool, success);
    QFETCH(bool, canRetry);
    QFETCH(bool, shown);

    const QString message = QStringLiteral("Установка не удалась: нет соединения");
    // The third argument is canRetry; the two-argument calls elsewhere leave retry hidden.
    m_screen->showResult(success, success ? QString() : message, canRetry);
    QPushButton* retry = button("retryButton");
    QPushButton* back = button("backButton");
    QCOMPARE(retry->isVisible(), shown);
    QVERIFY(back->isVisible());
    QVERIFY(button("cancelButton")->isHidden());
    if (!success) {
        QCOMPARE(label("statusLabel")->text(), QStringLiteral("Обновление не удалось"));
        QCOMPARE(label("messageLabel")->text(), message);
    }
    if (!shown)
        return;

    QCOMPARE(retry->text(), QStringLiteral("Повторить"));
    QCOMPARE(retry->cursor().shape(), Qt::PointingHandCursor);
    // Retry takes Back's style and minimum width, and sits on Back's row to its right, less than
    // 30 px away.
    QCOMPARE(retry->styleSheet(), back->styleSheet());
    QCOMPARE(retry->minimumWidth(), back->minimumWidth());
    QVERIFY(retry->width() >= retry->sizeHint().width()); // the label is never clipped
    // Beside Back, on the same row.
    QCOMPARE(retry->geometry().center().y(), back->geometry().center().y());
    QVERIFY(retry->geometry().left() > back->geometry().right());
    QVERIFY(retry->geometry().left() - back->geometry().right() < 30);

    QSignalSpy retried(m_screen.get(), &DownloadScreen::retryRequested);
    QSignalSpy backed(m_screen.get(), &DownloadScreen::backRequested);
    QTest::mouseClick(retry, Qt::LeftButton);
    QCOMPARE(retried.count(), 1);
    QCOMPARE(backed.count(), 0);
}

// Every next call named here hides a retry button that is showing, including a failure given
// without canRetry.
void DownloadScreenTest::retryHiddenByWhatComesNext_data() {
    QTest::addColumn<QString>("next");
    QTest::newRow("reset") << "reset";
    QTest::newRow("busy") << "busy";
    QTest::newRow("progress") << "progress";
    QTest::newRow("success") << "success";
    QTest::newRow("failure without retry") << "failure";
}

void DownloadScreenTest::retryHiddenByWhatComesNext() {
    QFETCH(QString, next);

    m_screen->showResult(false, QStringLiteral("Установка не удалась: нет соединения"), true);
    QVERIFY(button("retryButton")->isVisible());

    if (next == QLatin1String("reset"))
        m_screen->reset();
    else if (next == QLatin1String("busy"))
        m_screen->showBusy(QStringLiteral("Проверка доступа..."));
    else if (next == QLatin1String("progress"))
        m_screen->updateProgress(progress(1, 4, 0));
    else if (next == QLatin1String("success"))
        m_screen->showResult(true, QString(), true);
    else
        m_screen->showResult(false, QStringLiteral("Установка не удалась"));
    QVERIFY(button("retryButton")->isHidden());
}

ORV_TEST_MAIN(DownloadScreenTest)
#include "tst_downloadscreen.moc"
