// Puts the main window through every screen and face and saves each as a PNG, so the theme and
// layouts can be reviewed by eye. Needs a display (xvfb-run in scripts/screenshots).

#include "models/DownloadProgress.h"
#include "models/Error.h"
#include "models/GameExit.h"
#include "models/ServerStatus.h"
#include "ui/ConnectionScreen.h"
#include "ui/DownloadScreen.h"
#include "ui/ErrorText.h"
#include "ui/GameConsoleWindow.h"
#include "ui/GameFailureDialog.h"
#include "ui/GameRunningScreen.h"
#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"
#include "ui/SettingsDialog.h"
#include "ui/Translations.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using orv::models::DownloadProgress;
using orv::models::ServerInfo;
using orv::ui::MainWindow;

namespace {

// Size every function resizes back to after its minimum-size shots, so the next function starts
// from the same layout.
constexpr QSize kInitialSize(900, 600);

// Lets layouts, polish and exposure catch up before a grab.
void settle(int ms = 150) {
    // A nested event loop runs timers, layout and paint events until the single-shot timer quits
    // it; live timers such as retry countdowns keep firing during the wait.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Saves widget grabs as PNG files in one folder, printing each path to standard output; one failed
// save does not stop the run but makes main exit with failure.
class Shooter {
public:
    explicit Shooter(QDir dir)
        : m_dir(std::move(dir)) {}

    // Every save waits the default 150 ms first, so a caller only changes state and calls save
    // without settling itself.
    bool save(QWidget* widget, const QString& name) {
        settle();
        const QString path = m_dir.filePath(name + QStringLiteral(".png"));
        // grab renders the widget and its children into a pixmap; the name gains ".png", so
        // "login-idle" becomes login-idle.png in the output folder.
        if (!widget->grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            // Once set, m_ok stays false for the rest of the run.
            m_ok = false;
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    }
    bool ok() const { return m_ok; }

private:
    QDir m_dir;
    bool m_ok = true;
};

// The address is made from the id: "survival" gives "survival.orv.example".
ServerInfo server(const char* id, const char* name, const char* description, const char* version,
                  const char* loader, int ramMb) {
    ServerInfo info;
    info.id = id;
    info.name = name;
    info.description = description;
    info.client_version = version;
    info.loader = loader;
    info.recommended_ram_mb = ramMb;
    info.address = std::string(id) + ".orv.example";
    return info;
}

// Set in main from the installed language before any screen is shot; it picks the English or
// Russian sample texts.
bool g_english = false;

// The controller's own line, so the pictures read as the launcher does in either language.
QString availableText(std::size_t count) {
    // The context "orv::app::App" makes the installed translation supply the English text under
    // that context, so no English copy of the line is needed here.
    return QCoreApplication::translate("orv::app::App", "Доступно серверов: %1").arg(count);
}

// Both lists share ids and order; shootServerList sets statuses by these ids, so renaming one
// leaves that row without a status.
std::vector<ServerInfo> communityServers() {
    // Names and descriptions come from the community's API; an English-speaking one is shown
    // with the English texts.
    if (g_english)
        return {
            server("survival", "Survival", "Vanilla survival with land claims", "1.20.1", "fabric",
                   4096),
            server("magic", "Magic and Machines", "Big pack: Thaumcraft, Create, Mekanism",
                   "1.19.2", "forge", 6144),
            server("skyblock", "Sky Island", "", "1.20.4", "fabric", 3072),
            server("hardcore", "Hardcore", "One life a season", "1.20.1", "fabric", 4096),
            server("creative", "Creative", "Build without limits, WorldEdit for everyone", "1.20.1",
                   "vanilla", 2048),
            server("event", "Events", "Mini-games at weekends", "1.20.1", "paper", 2048),
        };
    return {
        server("survival", "Выживание", "Ванильное выживание с приватами", "1.20.1", "fabric",
               4096),
        server("magic", "Магия и техника", "Большая сборка: Thaumcraft, Create, Mekanism", "1.19.2",
               "forge", 6144),
        server("skyblock", "Небесный остров", "", "1.20.4", "fabric", 3072),
        server("hardcore", "Хардкор", "Одна жизнь на сезон", "1.20.1", "fabric", 4096),
        server("creative", "Творчество", "Стройте без ограничений, WorldEdit для всех", "1.20.1",
               "vanilla", 2048),
        server("event", "Ивенты", "Мини-игры по выходным", "1.20.1", "paper", 2048),
    };
}

void shootLogin(MainWindow& window, Shooter& shooter) {
    auto* login = window.loginScreen();
    window.showScreen(MainWindow::LoginIndex);
    // The first shot is the untouched form, before any field is filled.
    shooter.save(&window, QStringLiteral("login-idle"));

    // Relies on the login screen's fields having the object names emailEdit and passwordEdit.
    login->findChild<QLineEdit*>(QStringLiteral("emailEdit"))->setText("steve@example.com");
    login->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText("secret-password");
    // The fields are filled before loading is set, so the busy shot shows the filled form.
    login->setLoading(true);
    shooter.save(&window, QStringLiteral("login-busy"));

    // Loading is turned off before the error is shown, as the launcher does when a sign-in attempt
    // ends.
    login->setLoading(false);
    login->setError(QStringLiteral("Неверный email или пароль"));
    shooter.save(&window, QStringLiteral("login-error"));

    // What a refused sign-in does: countdown first, then the failure with its message.
    login->startRateLimitCountdown(60);
    login->setLoading(false);
    login->setError(QStringLiteral("Слишком много попыток. Попробуйте через минуту."));
    shooter.save(&window, QStringLiteral("login-countdown"));

    // The narrowest layout is shot at the window's own minimum size, then the size is put back.
    window.resize(window.minimumSize());
    shooter.save(&window, QStringLiteral("login-countdown-min"));
    window.resize(kInitialSize);
}

void shootServerList(MainWindow& window, Shooter& shooter) {
    auto* screen = window.serverListScreen();
    window.showScreen(MainWindow::ServerListIndex);
    screen->setUserText(g_english ? QStringLiteral("Steve") : QStringLiteral("Стив"));
    // The empty state is shot first, with a count of 0 in the status line.
    screen->setServers({});
    screen->setStatusText(availableText(0));
    shooter.save(&window, QStringLiteral("servers-empty"));

    const auto servers = communityServers();
    screen->setServers(servers);
    screen->setStatusText(availableText(servers.size()));
    shooter.save(&window, QStringLiteral("servers-filled"));

    // Live statuses: answers, one server down, one not asked yet.
    const auto status = [](int online, int max, int pingMs, const char* motd) {
        orv::models::ServerStatus answer;
        answer.online = true;
        answer.playersOnline = online;
        answer.playersMax = max;
        answer.pingMs = pingMs;
        answer.versionName = "Paper 1.20.1";
        answer.description = motd;
        return answer;
    };
    screen->setServerStatus(QStringLiteral("survival"),
                            status(12, 100, 35,
                                   g_english ? "Season 7: new lands in the east!"
                                             : "Сезон 7: новые земли на востоке!"));
    screen->setServerStatus(QStringLiteral("magic"),
                            status(48, 60, 112, g_english ? "Wipe on 1 June" : "Вайп 1 июня"));
    // skyblock gets a default-constructed status, while hardcore and event get no call at all, so
    // the picture shows both cases.
    screen->setServerStatus(QStringLiteral("skyblock"), orv::models::ServerStatus{});
    // creative has no players, a ping of -1 and an empty message.
    screen->setServerStatus(QStringLiteral("creative"), status(0, 50, -1, ""));
    shooter.save(&window, QStringLiteral("servers-statuses"));

    // The window stays at its minimum size through both error shots and is put back at the end of
    // the function.
    window.resize(window.minimumSize());
    // As the launcher says it: through the same mapping, in the error style.
    using orv::models::Error;
    using orv::models::ErrorCode;
    // The text comes from the same ErrorText mapping the launcher uses; true asks for the error
    // style.
    screen->setStatusText(orv::ui::ErrorText::serverListFailure(
                              Error::make(ErrorCode::NoConnection, "Failed to fetch server list")),
                          true);
    shooter.save(&window, QStringLiteral("servers-error-min"));

    // Texts from the API and from failures can be longer than the narrowest window.
    auto withLongRow = servers;
    // The long row goes in second place, so it sits between ordinary rows in the narrow window.
    withLongRow.insert(withLongRow.begin() + 1,
                       server("modpack", "Индустриальная эпоха: Великое переселение",
                              "Огромная сборка на двести модов: техника, магия, космос, "
                              "экономика и ежемесячные события для всего сообщества",
                              "1.12.2", "forge", 8192));
    screen->setServers(withLongRow);
    // This error also carries a URL, so the longer failure text is shown beside the long row.
    screen->setStatusText(orv::ui::ErrorText::serverListFailure(Error::make(
                              ErrorCode::ServerError, "Failed to fetch server list (HTTP 503)",
                              "https://api.orv-community.example/api/servers/")),
                          true);
    shooter.save(&window, QStringLiteral("servers-long-min"));
    window.resize(kInitialSize);
}

void shootDownload(MainWindow& window, Shooter& shooter) {
    auto* screen = window.downloadScreen();
    window.showScreen(MainWindow::DownloadIndex);
    // reset clears whatever an earlier shot left on the screen before the busy state is shown.
    screen->reset();
    screen->showBusy(QStringLiteral("Проверка обновлений..."));
    shooter.save(&window, QStringLiteral("download-busy"));

    // A made-up clock, so the speed and time-left lines show figures without waiting for them:
    // the second window brings 4 MB in 2 s, with 258 MB to go.
    std::int64_t now = 0;
    // The screen reads time from this lambda, which returns the local now.
    screen->setClock([&now] { return now; });
    DownloadProgress progress;
    progress.totalFiles = 214;
    progress.completedFiles = 87;
    progress.failedFiles = 2;
    progress.totalBytes = 412'000'000;
    progress.downloadedBytes = 150'000'000;
    progress.currentFile = "mods/create-1.19.2-0.5.1.jar";
    progress.currentFileBytes = 9'400'000;
    progress.currentFileTotal = 14'100'000;
    // Two updates 2000 units apart: bytes go from 150,000,000 to 154,000,000, a rate of 2,000,000
    // per second, with 412,000,000 − 154,000,000 = 258,000,000 left, which at that rate is 129
    // seconds.
    now = 600;
    screen->updateProgress(progress);
    now = 2600;
    progress.downloadedBytes = 154'000'000;
    screen->updateProgress(progress);
    screen->setStatus(QStringLiteral("Загрузка файлов..."));
    shooter.save(&window, QStringLiteral("download-progress"));

    window.resize(window.minimumSize());
    shooter.save(&window, QStringLiteral("download-progress-min"));
    window.resize(kInitialSize);

    // Some files could not be fetched: the counts stay, under the reason.
    progress.completedFiles = 211;
    progress.failedFiles = 3;
    progress.downloadedBytes = 405'000'000;
    screen->updateProgress(progress);
    screen->showResult(false,
                       QStringLiteral("Установка не удалась: Download failed for some files"));
    shooter.save(&window, QStringLiteral("download-failure-files"));

    // reset clears the failed result before the success state is built, with every count at its
    // total.
    screen->reset();
    progress.completedFiles = progress.totalFiles;
    progress.failedFiles = 0;
    progress.downloadedBytes = progress.totalBytes;
    progress.currentFileBytes = progress.currentFileTotal;
    screen->updateProgress(progress);
    screen->showResult(true, QString());
    shooter.save(&window, QStringLiteral("download-success"));

    // Nothing was counted before the failure: the message alone, no "0/0" and empty bars.
    screen->reset();
    screen->showBusy(QStringLiteral("Проверка обновлений..."));
    const orv::models::Error missing =
        orv::models::Error::make(orv::models::ErrorCode::NotFound, "Failed to fetch manifest",
                                 "https://orv.example/packs/magic/manifest.json");
    // false here, where shootProblems passes true to get Retry beside Back.
    screen->showFailure(orv::ui::ErrorText::playFailureTitle(orv::models::PlayStep::Install),
                        orv::ui::ErrorText::playFailure(orv::models::PlayStep::Install, missing, 0),
                        false);
    shooter.save(&window, QStringLiteral("download-failure"));

    // The failure with its message is shot again at the narrowest width.
    window.resize(window.minimumSize());
    shooter.save(&window, QStringLiteral("download-failure-min"));
    window.resize(kInitialSize);
}

void shootSettings(MainWindow& window, Shooter& shooter) {
    // The server list is put behind the dialog, so the dialog is shot over that screen.
    window.showScreen(MainWindow::ServerListIndex);
    // The dialog is a child of the window and lives until the function returns; the later calls
    // change it in place between shots.
    orv::ui::SettingsDialog dialog(&window);
    dialog.setRamRange(512, 16384);
    dialog.setRamValues(1024, 6144);
    dialog.setServer(QStringLiteral("Выживание"), 4096);
    dialog.setDataDir(QDir::homePath() + QStringLiteral("/.local/share/OrvLauncher"));
    dialog.setShowGameConsole(true);
    dialog.show();
    shooter.save(&dialog, QStringLiteral("settings"));

    dialog.setJavaSettings(QStringLiteral("/usr/lib/jvm/java-17-openjdk-amd64/bin/java"),
                           QStringLiteral("-XX:+UseG1GC -Dorv.note=\"два слова\""));
    dialog.setJavaCheck(true, QStringLiteral("Java 17 — подходит."));
    // minimap has an empty description and shaders a long one; the second list names shaders.
    dialog.setOptionalGroups(
        QList<orv::ui::OptionalGroupItem>{
            {QStringLiteral("minimap"), QString()},
            {QStringLiteral("shaders"),
             QStringLiteral("Шейдеры Orv Lite: мягкие тени и вода. Нужна видеокарта помощнее.")}},
        {QStringLiteral("shaders")});
    shooter.save(&dialog, QStringLiteral("settings-server"));
    // Only the Java check changes, so the two shots differ just in that line.
    dialog.setJavaCheck(false, QStringLiteral("Java 21, а сборке нужна Java 17."));
    shooter.save(&dialog, QStringLiteral("settings-server-wrong-java"));
}

void shootConnection(MainWindow& window, Shooter& shooter) {
    auto* screen = window.connectionScreen();
    window.showScreen(MainWindow::ConnectionIndex);
    // The first shot shows the screen while it waits with the 5000 interval.
    screen->startRetrying(5000);
    shooter.save(&window, QStringLiteral("connection"));

    // Quick retries to reach the attempt counter; the second one is grabbed as it happens.
    QEventLoop loop;
    int retries = 0;
    const auto connection =
        QObject::connect(screen, &orv::ui::ConnectionScreen::retryRequested, &loop, [&] {
            if (++retries < 2)
                return;
            screen->stopRetrying();
            loop.quit();
        });
    // A 20 interval makes the retries come quickly instead of after the 5000 used for the shots.
    screen->startRetrying(20);
    // Quits the loop if the second retry never comes, so the run goes on instead of waiting
    // forever.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit); // never hang the review run
    loop.exec();
    // Disconnected before loop and retries go out of scope, so a later retryRequested cannot reach
    // the lambda.
    QObject::disconnect(connection);
    shooter.save(&window, QStringLiteral("connection-stopped"));

    window.resize(window.minimumSize());
    // Retrying is started again for the narrow shot and stopped afterwards, so no retry timer runs
    // during the later functions.
    screen->startRetrying(5000);
    shooter.save(&window, QStringLiteral("connection-min"));
    screen->stopRetrying();
    window.resize(kInitialSize);
}

void shootGameRunning(MainWindow& window, Shooter& shooter) {
    QElapsedTimer since;
    since.start();
    // The timer is started just before showGame, so the shot shows a game that has just begun.
    window.gameRunningScreen()->showGame(QStringLiteral("Выживание"), since);
    window.showScreen(MainWindow::GameRunningIndex);
    shooter.save(&window, QStringLiteral("game-running"));
    // gameEnded is called once the picture is taken, before the next function runs.
    window.gameRunningScreen()->gameEnded();
}

// A game that ended with exit code 1, with a log file and the last lines of its output;
// crashReport is left unset, and shootProblems sets it for the second dialog.
orv::models::GameExit crashedGame() {
    orv::models::GameExit exit;
    exit.kind = orv::models::GameExit::Kind::ExitCode;
    exit.exitCode = 1;
    exit.serverId = "magic";
    exit.logFile =
        (QDir::homePath() +
         QStringLiteral("/.local/share/OrvLauncher/logs/game/magic-2024-05-01_20-14-03.log"))
            .toStdString();
    exit.lastLines = {
        "[20:14:41] [Render thread/INFO]: Reloading ResourceManager: vanilla, fabric, create",
        "[20:14:44] [Render thread/WARN]: Missing sound for event: create:fwoomp",
        "[20:14:47] [Render thread/ERROR]: Unreported exception thrown!",
        "java.lang.NoSuchMethodError: 'void net.minecraft.class_1297.method_5762(double, double, "
        "double)'",
        "\tat com.simibubi.create.content.trains.entity.CarriageContraptionEntity.tick("
        "CarriageContraptionEntity.java:312)",
        "\tat net.minecraft.class_1937.method_18472(class_1937.java:482)",
        "\tat net.minecraft.client.MinecraftClient.tick(MinecraftClient.java:1812)",
        "[20:14:47] [Render thread/INFO]: Stopping!",
        "#@!@# Game crashed! Crash report saved to: #@!@# "
        "/home/u/.local/share/OrvLauncher/instances/magic/crash-reports/"
        "crash-2024-05-01_20.14.47-client.txt",
    };
    return exit;
}

void shootProblems(MainWindow& window, Shooter& shooter) {
    // A failure that may pass on a second try: Retry beside Back.
    auto* screen = window.downloadScreen();
    window.showScreen(MainWindow::DownloadIndex);
    screen->reset();
    screen->showBusy(QStringLiteral("Проверка обновлений..."));
    orv::models::Error noSpace = orv::models::Error::make(
        orv::models::ErrorCode::DiskFull, "write failed: No space left on device",
        (QDir::homePath() + QStringLiteral("/.local/share/OrvLauncher/instances/magic"))
            .toStdString());
    // The error also carries how many bytes the install needs.
    noSpace.bytesNeeded = 1288490189;
    screen->showFailure(
        orv::ui::ErrorText::playFailureTitle(orv::models::PlayStep::Install),
        orv::ui::ErrorText::playFailure(orv::models::PlayStep::Install, noSpace, 17), true);
    shooter.save(&window, QStringLiteral("download-failure-retry"));
    // The second failure is shot at the minimum size, with an Access-step error in place of the
    // disk error.
    window.resize(window.minimumSize());
    const orv::models::Error offline = orv::models::Error::make(
        orv::models::ErrorCode::NoConnection, "Couldn't connect to server");
    screen->showFailure(orv::ui::ErrorText::playFailureTitle(orv::models::PlayStep::Access),
                        orv::ui::ErrorText::playFailure(orv::models::PlayStep::Access, offline, 17),
                        true);
    shooter.save(&window, QStringLiteral("download-failure-retry-min"));
    window.resize(kInitialSize);

    orv::models::GameExit exit = crashedGame();
    {
        orv::ui::GameFailureDialog dialog(exit, &window);
        dialog.show();
        shooter.save(&dialog, QStringLiteral("game-failure"));
    }
    // The same exit again, now with a crash report path, for the dialog's variant with a report.
    exit.crashReport = "/home/u/.local/share/OrvLauncher/instances/magic/crash-reports/"
                       "crash-2024-05-01_20.14.47-client.txt";
    {
        orv::ui::GameFailureDialog dialog(exit, &window);
        dialog.show();
        shooter.save(&dialog, QStringLiteral("game-failure-crash-report"));
    }
    // Killed by a signal, with no output lines, for the dialog's variant without output.
    orv::models::GameExit killed = crashedGame();
    killed.kind = orv::models::GameExit::Kind::Signal;
    killed.signal = 9;
    killed.signalName = "SIGKILL";
    killed.lastLines.clear();
    {
        orv::ui::GameFailureDialog dialog(killed, &window);
        dialog.show();
        shooter.save(&dialog, QStringLiteral("game-failure-no-output"));
    }
    // Only kind and startError are set; the game never ran, so there is no exit code or log.
    orv::models::GameExit notStarted;
    notStarted.kind = orv::models::GameExit::Kind::StartFailed;
    notStarted.startError = orv::models::Error::make(orv::models::ErrorCode::GameStartFailed,
                                                     "execve: Permission denied");
    {
        orv::ui::GameFailureDialog dialog(notStarted, &window);
        dialog.show();
        shooter.save(&dialog, QStringLiteral("game-failure-start"));
    }

    // A top-level window with no parent, filled with the same lines the crash dialogs show.
    orv::ui::GameConsoleWindow console(QStringLiteral("Магия и техника"));
    for (const std::string& line : crashedGame().lastLines)
        console.appendLine(QString::fromStdString(line));
    console.show();
    shooter.save(&console, QStringLiteral("game-console"));
    // The second shot shows the same console once the game is marked finished.
    console.setFinished();
    shooter.save(&console, QStringLiteral("game-console-finished"));
}

// The window as a player with a small, scaled display sees it: maximised, so it takes the whole
// available screen (there is no window manager under xvfb to do it).
int shootMaximised(const QDir& dir) {
    // Uses its own Shooter and MainWindow, so this run shares no state with the full run.
    Shooter shooter{dir};
    MainWindow window;
    window.showMaximized();
    // The geometry is set to the screen's available area by hand, since without a window manager
    // showMaximized alone does not fill it.
    if (const QScreen* display = window.screen())
        window.setGeometry(display->availableGeometry());
    // A longer wait than a save's own, so the first layout at the new size is done before the
    // first shot.
    settle(300);

    auto* list = window.serverListScreen();
    window.showScreen(MainWindow::ServerListIndex);
    list->setUserText(g_english ? QStringLiteral("Steve") : QStringLiteral("Стив"));
    const auto servers = communityServers();
    list->setServers(servers);
    list->setStatusText(availableText(servers.size()));
    shooter.save(&window, QStringLiteral("servers-maximised"));

    orv::ui::SettingsDialog dialog(&window);
    dialog.setRamRange(512, 16384);
    dialog.setRamValues(1024, 6144);
    dialog.setServer(QStringLiteral("Выживание"), 4096);
    dialog.setDataDir(QDir::homePath() + QStringLiteral("/.local/share/OrvLauncher"));
    dialog.show();
    shooter.save(&dialog, QStringLiteral("settings"));

    window.showScreen(MainWindow::ConnectionIndex);
    // The connection screen is shot with the Maintenance reason set, while it retries with the
    // 5000 interval, and the retrying is stopped afterwards.
    window.connectionScreen()->setReason(orv::models::HealthStatus::Maintenance);
    window.connectionScreen()->startRetrying(5000);
    shooter.save(&window, QStringLiteral("connection-maximised"));
    window.connectionScreen()->stopRetrying();
    return shooter.ok() ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Fusion gives the same look on any machine the screenshots run on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The language follows the locale, as the launcher's "system" setting does.
    using orv::ui::Translations;
    // "system" follows the locale as the launcher's own setting does; without a translation
    // nothing is shot.
    const Translations::Language language = Translations::choose(QStringLiteral("system"));
    if (!Translations::install(language)) {
        std::fprintf(stderr, "cannot load the translations\n");
        return EXIT_FAILURE;
    }
    // Set before any screen is built, since the sample texts and availableText depend on it.
    g_english = language == Translations::Language::English;
    std::printf("language: %s\n", qPrintable(Translations::code(language)));

    QStringList arguments = QApplication::arguments().mid(1);
    // --maximised is removed wherever it appears; the first argument left is the output folder,
    // and "screenshots" under the current directory is used when none is given.
    const bool maximisedOnly = arguments.removeAll(QStringLiteral("--maximised")) > 0;
    const QString outDir = arguments.isEmpty() ? QStringLiteral("screenshots") : arguments.first();
    // mkpath also creates missing parent folders and succeeds when the folder already exists.
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
        return EXIT_FAILURE;
    }
    if (maximisedOnly)
        return shootMaximised(QDir(outDir));
    Shooter shooter{QDir(outDir)};

    MainWindow window;
    window.show();
    // The window is shown and given 300 ms to lay out before the first shot.
    settle(300);

    // Each function resizes back to kInitialSize before returning, so the order can change without
    // one function's size leaking into the next.
    shootLogin(window, shooter);
    shootServerList(window, shooter);
    shootDownload(window, shooter);
    shootSettings(window, shooter);
    shootConnection(window, shooter);
    shootGameRunning(window, shooter);
    shootProblems(window, shooter);
    return shooter.ok() ? EXIT_SUCCESS : EXIT_FAILURE;
}
