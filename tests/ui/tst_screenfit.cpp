/*
 * Checks that the launcher's main window and settings dialog fit small displays, using one
 * executable in two roles. Run normally, ScreenFitTest checks the arithmetic of ScreenFit::placed
 * directly. Then, for each display size and scale, it writes a screen file for the offscreen
 * platform and starts this same program again with kProbeVariable set. In that child, main prints
 * the size of its primary screen and runs ScreenFitProbe. The probe fills every screen with its
 * longest content and checks three things: frames stay inside the available geometry, every button
 * can be reached, and no layout overlaps its widgets. The parent passes only when the child exits
 * with code zero and printed the size the parent expected.
 */
#include "support/TestMain.h"
#include "ui/DownloadScreen.h"
#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ScreenFit.h"
#include "ui/ServerListScreen.h"
#include "ui/SettingsDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLayout>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>

using orv::models::ServerInfo;
using orv::ui::MainWindow;
using orv::ui::ScreenFit;
using orv::ui::SettingsDialog;

namespace {

// Set in the child that runs the checks on one display.
constexpr char kProbeVariable[] = "ORV_SCREENFIT_PROBE";

// Builds a failure message from the class name, the object name, the "text" property (empty for
// widgets without one) and the rectangle in the top-level window's coordinates, so positions taken
// from different parents can be compared.
QString describe(const QWidget* widget) {
    const QRect onWindow(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    return QStringLiteral("%1#%2 \"%3\" at %4,%5 %6x%7")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
             widget->property("text").toString())
        .arg(onWindow.x())
        .arg(onWindow.y())
        .arg(onWindow.width())
        .arg(onWindow.height());
}

QString describe(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// Gathers the visible widgets a layout places and descends into nested layouts; hidden widgets are
// skipped, so a widget the screen currently hides cannot report an overlap.
void collectPlaced(const QLayout* layout, QList<QWidget*>& widgets) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget(); widget && widget->isVisible())
            widgets << widget;
        else if (const QLayout* nested = item->layout())
            collectPlaced(nested, widgets);
    }
}

// Widgets that one layout places side by side never overlap.
QString firstOverlap(QWidget* screen) {
    // Every descendant that has a layout is checked, and so is the screen itself. Widgets are
    // compared pairwise only within one layout, whose widgets share a parent and therefore a
    // coordinate system. The first overlapping pair is returned, or an empty string when none
    // overlap.
    QList<QWidget*> parents = screen->findChildren<QWidget*>();
    parents << screen;
    for (const QWidget* parent : parents) {
        if (parent->layout() == nullptr)
            continue;
        QList<QWidget*> placed;
        collectPlaced(parent->layout(), placed);
        for (qsizetype a = 0; a < placed.size(); ++a)
            for (qsizetype b = a + 1; b < placed.size(); ++b)
                if (placed[a]->geometry().intersects(placed[b]->geometry()))
                    return describe(placed[a]) + QStringLiteral(" overlaps ") + describe(placed[b]);
    }
    return {};
}

// Twelve rows with long Cyrillic texts, so the server list holds more than the window can show and
// its screen has to scroll.
std::vector<ServerInfo> manyServers() {
    std::vector<ServerInfo> servers;
    for (int i = 0; i < 12; ++i)
        servers.push_back(ServerInfo{"s" + std::to_string(i), "Сервер " + std::to_string(i),
                                     "Ванильное выживание с приватами", "1.20.1", "fabric", "",
                                     4096});
    return servers;
}

} // namespace

// Runs inside a child started on one display configuration (see ScreenFitTest).
class ScreenFitProbe : public QObject {
    Q_OBJECT

private:
    // The primary screen's area minus what the platform reserves; every frame checked here must
    // lie inside it.
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Puts each screen into its fullest state (a full server list, a status line, a login error
    // and a failed download message), so sizes are measured with the most that can be shown.
    void fill(MainWindow& window) {
        window.serverListScreen()->setServers(manyServers());
        window.serverListScreen()->setStatusText(QStringLiteral("Доступно серверов: 12"));
        window.loginScreen()->setError(QStringLiteral("Неверный e-mail или пароль"));
        window.downloadScreen()->showResult(
            false, QStringLiteral("Установка не удалась: нет места на диске"), true);
    }

private slots:
    void mainWindowOpensOnTheDisplay();
    void everyButtonIsWithinReach();
    void settingsFitAndKeepTheirButtonsInView_data();
    void settingsFitAndKeepTheirButtonsInView();
};

void ScreenFitProbe::mainWindowOpensOnTheDisplay() {
    MainWindow window;
    fill(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // frameGeometry includes the title bar and borders, which the offscreen platform reports
    // because the screen file turns windowFrameMargins on.
    QVERIFY2(available().contains(window.frameGeometry()),
             qPrintable(describe(window.frameGeometry()) + " on " + describe(available())));
    // Where the first size fits, it is the first size.
    const QMargins frame = ScreenFit::frameMargins(&window);
    // expandedTo leaves the size unchanged only when the room inside the frame is at least 900x600
    // in both directions. For 1280x800 at scale 2 the logical screen is 640x400, so the exact-size
    // check is skipped there.
    if (available().size().shrunkBy(frame).expandedTo(QSize(900, 600)) ==
        available().size().shrunkBy(frame))
        QCOMPARE(window.size(), QSize(900, 600));

    // Shown again after it was left partly off the display (say, by an earlier session).
    window.hide();
    // One pixel in from the left and 100 pixels above the bottom, so nearly all of the window
    // hangs below the display until showing it again pulls it back.
    window.move(available().left() + 1, available().bottom() - 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY2(available().contains(window.frameGeometry()),
             qPrintable(describe(window.frameGeometry()) + " on " + describe(available())));
}

// Every button of every screen is on the window or can be scrolled onto it, and nothing a
// layout places overlaps.
void ScreenFitProbe::everyButtonIsWithinReach() {
    MainWindow window;
    fill(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Each page of the stack must be a QScrollArea wrapping its screen; a page of any other kind
    // fails the QVERIFY below.
    auto* stack = window.findChild<QStackedWidget*>();
    for (int index = 0; index < stack->count(); ++index) {
        window.showScreen(index);
        // Flushes posted events, such as pending layout requests, so geometries are current before
        // they are measured.
        QCoreApplication::sendPostedEvents();
        auto* scroller = qobject_cast<QScrollArea*>(stack->currentWidget());
        QVERIFY(scroller);
        const QString overlap = firstOverlap(scroller->widget());
        QVERIFY2(overlap.isEmpty(), qPrintable(QStringLiteral("screen %1: ").arg(index) + overlap));
        for (QPushButton* button : scroller->widget()->findChildren<QPushButton*>()) {
            if (!button->isVisible())
                continue;
            // Scrolls with zero margins, just far enough to bring the button in. The button must
            // then lie within both the window and the viewport, so a button cut by the viewport's
            // edge fails.
            scroller->ensureWidgetVisible(button, 0, 0);
            QCoreApplication::sendPostedEvents();
            const QRect onWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
            const QRect viewport(scroller->viewport()->mapTo(&window, QPoint(0, 0)),
                                 scroller->viewport()->size());
            QVERIFY2(
                window.rect().contains(onWindow) && viewport.contains(onWindow),
                qPrintable(
                    QStringLiteral("screen %1: %2 out of reach").arg(index).arg(describe(button))));
        }
    }
}

// The dialog is opened once over a window in its normal place and once over a window moved down by
// a quarter of the available height.
void ScreenFitProbe::settingsFitAndKeepTheirButtonsInView_data() {
    QTest::addColumn<bool>("parentOffScreen");
    QTest::newRow("parent on the display") << false;
    QTest::newRow("parent partly off the display") << true;
}

// The settings with everything they can show: the frame on the display, Apply and Cancel in
// view without scrolling, whatever the parent window's place.
void ScreenFitProbe::settingsFitAndKeepTheirButtonsInView() {
    QFETCH(bool, parentOffScreen);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (parentOffScreen) {
        // The move may reach the window after the call returns, so the position is polled until it
        // lands.
        window.move(available().left() + 1, available().top() + available().height() / 4);
        QTRY_COMPARE(window.pos().y(), available().top() + available().height() / 4);
    }

    SettingsDialog dialog(&window);
    dialog.setRamRange(512, 16384);
    dialog.setRamValues(1024, 20000); // above the range: a message more
    dialog.setServer(QStringLiteral("Выживание"), 4096);
    dialog.setJavaSettings(QStringLiteral("/usr/lib/jvm/java-17/bin/java"),
                           QStringLiteral("-XX:+UseG1GC"));
    dialog.setJavaCheck(true, QStringLiteral("Java 17 (64-bit)"));
    // One group with a description and one without, the first already chosen, so both forms of row
    // take up space.
    dialog.setOptionalGroups(
        QList<orv::ui::OptionalGroupItem>{
            {QStringLiteral("shaders"), QStringLiteral("Мягкие тени и вода")},
            {QStringLiteral("maps"), QString()}},
        {QStringLiteral("shaders")});
    dialog.setDataDir(QStringLiteral("/home/player/.local/share/OrvLauncher"));
    // open() shows the dialog window-modal and returns at once, unlike exec(), so the test can go
    // on to measure it.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCoreApplication::sendPostedEvents();

    QVERIFY2(available().contains(dialog.frameGeometry()),
             qPrintable(describe(dialog.frameGeometry()) + " on " + describe(available()) +
                        ", contents " + describe(dialog.geometry()) + ", minimum " +
                        describe(QRect(QPoint(), dialog.minimumSize()))));
    // Each button's rectangle is mapped into the dialog's coordinates and must lie wholly inside
    // dialog.rect().
    auto* box = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(box);
    for (QPushButton* button :
         {box->button(QDialogButtonBox::Ok), box->button(QDialogButtonBox::Cancel)}) {
        const QRect onDialog(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        QVERIFY2(button->isVisible() && dialog.rect().contains(onDialog),
                 qPrintable(describe(button) + " in " + describe(dialog.rect())));
    }
    dialog.reject();
}

// The checks above, each on a real (offscreen) display of its own: a laptop's panel at the
// common scales.
class ScreenFitTest : public QObject {
    Q_OBJECT

private slots:
    void placed_data();
    void placed();
    void fitsTheDisplay_data();
    void fitsTheDisplay();
};

// Worked cases for ScreenFit::placed, each giving a client rectangle and the expected result. The
// usable client height is 800 - 30 - 2 = 768, so a 900-tall window is cut to 768 with its top at
// 30, just below the title bar. A frame bottom at 195 + 700 + 2 = 897, past 800, moves the client
// up to 800 - 2 - 700 = 98. A left edge of 1, under the 2 px border, moves to 2. A right edge past
// 1280 gives x = 1280 - 2 - 900 = 378.
void ScreenFitTest::placed_data() {
    QTest::addColumn<QRect>("client");
    QTest::addColumn<QRect>("expected");
    // On a 1280x800 area with a 30 px title bar and 2 px borders; minimum 400x300.
    QTest::newRow("fits as it is") << QRect(100, 100, 900, 600) << QRect(100, 100, 900, 600);
    QTest::newRow("too tall for the display")
        << QRect(100, 100, 420, 900) << QRect(100, 30, 420, 768);
    QTest::newRow("bottom past the edge") << QRect(1, 195, 900, 700) << QRect(2, 98, 900, 700);
    QTest::newRow("title bar above the top")
        << QRect(100, 10, 900, 600) << QRect(100, 30, 900, 600);
    QTest::newRow("right past the edge") << QRect(1000, 100, 900, 600) << QRect(378, 100, 900, 600);
    QTest::newRow("smaller than its minimum")
        << QRect(100, 100, 200, 100) << QRect(100, 100, 400, 300);
}

void ScreenFitTest::placed() {
    QFETCH(QRect, client);
    QFETCH(QRect, expected);
    const QRect result =
        ScreenFit::placed(client, QMargins(2, 30, 2, 2), QRect(0, 0, 1280, 800), QSize(400, 300));
    QCOMPARE(result, expected);
}

void ScreenFitTest::fitsTheDisplay_data() {
    QTest::addColumn<QSize>("display");
    QTest::addColumn<QString>("scale");
    // Six rows: two laptop panel sizes, each at scale 1, 1.5 and 2.
    for (const QSize display : {QSize(1280, 800), QSize(1366, 768)}) {
        for (const char* scale : {"1", "1.5", "2"}) {
            const QByteArray name = QStringLiteral("%1x%2 at %3")
                                        .arg(display.width())
                                        .arg(display.height())
                                        .arg(QLatin1String(scale))
                                        .toUtf8();
            QTest::newRow(name.constData()) << display << QString::fromLatin1(scale);
        }
    }
}

void ScreenFitTest::fitsTheDisplay() {
    QFETCH(QSize, display);
    QFETCH(QString, scale);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A one-screen layout for the offscreen platform at 96 DPI with a device pixel ratio of 1, so
    // the only scaling is what QT_SCALE_FACTOR adds.
    file.write(QStringLiteral(R"({"windowFrameMargins": true, "screens": [{"name": "panel",
        "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96,
        "dpr": 1}]})")
                   .arg(display.width())
                   .arg(display.height())
                   .toUtf8());
    file.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen:configfile=") + config);
    // Qt divides the screen by this factor into logical pixels: 1366x768 at 1.5 becomes about
    // 911x512.
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    environment.insert(QString::fromLatin1(kProbeVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Merged channels put the child's test log and its display line into one stream, which also
    // serves as the failure message.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child is this same executable started without arguments, so it runs every probe
    // function; the environment alone sends main into the probe branch.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(output));
    // The child really saw the display it was given.
    const double factor = scale.toDouble();
    const QString expected = QStringLiteral("display %1x%2")
                                 .arg(qRound(display.width() / factor))
                                 .arg(qRound(display.height() / factor));
    QVERIFY2(output.contains(expected), qPrintable(expected + " not in:\n" + output));
}

int main(int argc, char* argv[]) {
    // Tests run headless by default; the child is always given its own QT_QPA_PLATFORM with the
    // screen file, so this default does not touch it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir userRoot;
    // The user folders are isolated before QApplication is built and the language is pinned after
    // it; if either fails, the run ends before any test.
    if (!orv::test::isolateUserFolders(userRoot))
        return EXIT_FAILURE;
    QApplication app(argc, argv);
    if (!orv::test::pinLanguage())
        return EXIT_FAILURE;
    // In the child, the printed line is what fitsTheDisplay searches the output for, and only the
    // probe's checks run.
    if (qEnvironmentVariableIsSet(kProbeVariable)) {
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        qInfo("display %dx%d", size.width(), size.height());
        ScreenFitProbe probe;
        return QTest::qExec(&probe, argc, argv);
    }
    ScreenFitTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
