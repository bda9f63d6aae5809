#include "BuildInfo.h"
#include "app/App.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "core/Config.h"
#include "models/LaunchConfig.h"
#include "models/ManifestFile.h"
#include "models/PackManifest.h"
#include "network/ConnectionSettings.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "support/DevApi.h"
#include "support/ExecutableScript.h"
#include "support/LogCapture.h"
#include "support/ScriptedApi.h"
#include "support/Socks5TestProxy.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/VisibleText.h"
#include "support/WindowDriver.h"
#include "ui/DownloadScreen.h"
#include "ui/ErrorText.h"
#include "ui/GameConsoleWindow.h"
#include "ui/GameRunningScreen.h"
#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTimer>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using orv::app::App;
using orv::test::PackFile;
using orv::test::ScriptedApi;
using orv::ui::MainWindow;
namespace fs = std::filesystem;

namespace {

constexpr int kStepLimitMs = 20000;
// The client gives up on an answer after 15 s; the failure must show soon after.
constexpr int kTimeoutFaceLimitMs = 25000;
constexpr const char* kServerId = "survival";
const char* const kServerName = "Выживание";
const char* const kEmail = "player@orv.example";
const char* const kPassword = "correct horse";
// The failure face's headline names the step that failed.
QStringList failureHeadlines() {
    QStringList headlines;
    for (const auto step : {orv::models::PlayStep::Access, orv::models::PlayStep::Install,
                            orv::models::PlayStep::Java, orv::models::PlayStep::Launch})
        headlines << orv::ui::ErrorText::playFailureTitle(step);
    return headlines;
}

// The step a failure text belongs to, by the words it starts with.
orv::models::PlayStep stepOf(const QString& failure) {
    using orv::models::PlayStep;
    if (failure.startsWith(QStringLiteral("Не удалось проверить доступ")))
        return PlayStep::Access;
    if (failure.startsWith(QStringLiteral("Не удалось установить Java")))
        return PlayStep::Java;
    if (failure.startsWith(QStringLiteral("Установка не удалась")))
        return PlayStep::Install;
    return PlayStep::Launch;
}

// Whether main() gave the process a mount namespace of its own, where the test may mount a small
// tmpfs or a read-only bind without touching the machine; the reason when it could not.
bool g_privateMounts = false;
QString g_privateMountsProblem;

void enterPrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        g_privateMountsProblem =
            QStringLiteral("no private mount namespace: %1").arg(std::strerror(errno));
        return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        g_privateMountsProblem =
            QStringLiteral("cannot make / private: %1").arg(std::strerror(errno));
        return;
    }
    g_privateMounts = true;
}

// A mount made for one test, detached when the object goes.
class ScopedMount {
public:
    ~ScopedMount() { ::umount2(m_path.c_str(), MNT_DETACH); }

    // A tmpfs of `kib` KiB over `path`; null (and `problem` set) when it cannot be made.
    static std::unique_ptr<ScopedMount> tmpfs(const fs::path& path, int kib, QString& problem) {
        const std::string options = "size=" + std::to_string(kib) + "k";
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            problem = QStringLiteral("mount tmpfs: %1").arg(std::strerror(errno));
            return nullptr;
        }
        return std::unique_ptr<ScopedMount>(new ScopedMount(path));
    }

    // `path` again over itself, read-only: root ignores permissions, not a read-only mount.
    static std::unique_ptr<ScopedMount> readOnly(const fs::path& path, QString& problem) {
        if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            problem = QStringLiteral("bind mount: %1").arg(std::strerror(errno));
            return nullptr;
        }
        auto mounted = std::unique_ptr<ScopedMount>(new ScopedMount(path));
        if (::mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
            0) {
            problem = QStringLiteral("read-only remount: %1").arg(std::strerror(errno));
            return nullptr;
        }
        return mounted;
    }

private:
    explicit ScopedMount(fs::path path)
        : m_path(std::move(path)) {}
    fs::path m_path;
};

std::string bytesOf(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + (i * 31) % 251);
    return bytes;
}

// What a failure face showed while it was on screen.
struct Observed {
    bool shown = false;
    QString text;        // the sentence the player reads
    bool retry = false;  // the face offers a way to try again
    QStringList english; // English sentences anywhere on screen
    QStringList http0;   // texts that mention "HTTP 0"
    QStringList labels;  // GameFailureDialog: its labels
    QString output;      // GameFailureDialog: the output area
    QStringList buttons; // GameFailureDialog: its buttons
    bool windowOnList = false;
    QString unexpectedBox; // a message box that came instead of the face
    QString headline;      // DownloadScreen: the failure's headline
    QString files;         // DownloadScreen: the file counts on the failure face
};

// Looks at the screen from a timer, so that a face inside a modal dialog's own event loop is
// seen too: once `shown` holds, `inspect` records it (and may close it).
class FaceProbe : public QObject {
public:
    FaceProbe(std::function<QWidget*()> shown, std::function<void(QWidget*, Observed&)> inspect)
        : m_shown(std::move(shown))
        , m_inspect(std::move(inspect)) {
        connect(&m_timer, &QTimer::timeout, this, &FaceProbe::look);
        m_timer.start(20);
    }

    bool done() const { return m_observed.shown; }
    const Observed& observed() const { return m_observed; }
    qint64 msSinceShown() const { return m_sinceShown.elapsed(); }

    // A face already on screen when the probe starts counts only once it has gone and come
    // back (a retry pressed on a failure face).
    void onlyFreshFace() { m_armed = m_shown() == nullptr; }

private:
    void look() {
        if (m_observed.shown)
            return;
        QWidget* face = m_shown();
        if (face == nullptr) {
            m_armed = true;
            closeUnexpectedBox();
            return;
        }
        if (!m_armed)
            return;
        m_sinceShown.start();
        m_observed.english = orv::test::englishOnScreen();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (const QString& text : orv::test::visibleTexts(top))
                if (text.contains(QLatin1String("HTTP 0")))
                    m_observed.http0 << text;
        }
        m_inspect(face, m_observed);
        m_observed.shown = true;
        m_timer.stop();
        snapshot(face);
    }

    // With ORV_FACE_SHOTS naming a folder, every window on screen is saved there as the player
    // sees it, named after the test row.
    static void snapshot(QWidget* face) {
        const QString folder = qEnvironmentVariable("ORV_FACE_SHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QString name = QString::fromLatin1(QTest::currentDataTag());
        if (name.isEmpty())
            name = QString::fromLatin1(QTest::currentTestFunction());
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        face->window()->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    // A message box where the face should be would block the test: note it and close it.
    void closeUnexpectedBox() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        m_observed.unexpectedBox = box->windowTitle() + QStringLiteral(": ") + box->text();
        m_observed.english = orv::test::englishOnScreen();
        m_observed.shown = true;
        m_timer.stop();
        box->done(0);
    }

    std::function<QWidget*()> m_shown;
    std::function<void(QWidget*, Observed&)> m_inspect;
    QTimer m_timer;
    Observed m_observed;
    QElapsedTimer m_sinceShown;
    bool m_armed = true;
};

QWidget* gameFailureDialog() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits("orv::ui::GameFailureDialog"))
            return top;
    return nullptr;
}

// Counts the times a widget was hidden: the window hides while the game runs.
class HideCounter : public QObject {
public:
    explicit HideCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide)
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

// Every file below `root` with its size and modification time, to tell whether anything changed.
QStringList treeSnapshot(const fs::path& root) {
    QStringList entries;
    QDirIterator it(QString::fromStdString(root.string()),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.filePath())
                       .arg(info.isDir() ? -1 : info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

// How a row breaks the launcher.
enum class Breakage {
    ApiGoneAtPlay,
    ApiGoneAtRefresh,
    ApiGoneAtSignIn,
    SignInNeverAnswered,
    ServerListError,
    ManifestMissing,
    PackFileCorrupted,
    DiskFull,
    ReadOnlyInstance,
    JavaRuntimeMissing,
    GameExitCode,
    GameKilled,
    GameMainClassMissing,
    ProxyRefusesAtPlay,
};

// Where the player meets it.
enum class Face { Download, ServerList, Login, GameDialog };

} // namespace

Q_DECLARE_METATYPE(Breakage)
Q_DECLARE_METATYPE(Face)

// Every way a Play, a sign-in or a list can fail, driven through the real controller and window
// with clicks and keys: each face shows the exact Russian sentence the player needs, offers
// "Повторить" exactly where trying again can help, and shows no English.
class FailureFacesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dataRoot;
    std::unique_ptr<ScriptedApi> m_api;
    std::unique_ptr<orv::test::Socks5TestProxy> m_proxy;
    std::unique_ptr<App> m_app;
    std::unique_ptr<orv::test::LogCapture> m_log;
    std::vector<std::unique_ptr<ScopedMount>> m_mounts; // detached after the launcher has gone
    std::unique_ptr<QTemporaryDir> m_javaHome;
    orv::core::Config m_pristineConfig;
    QByteArray m_savedJavaHome;
    QByteArray m_savedPath;

    // --- The data folder, its config.json and the launcher -------------------------------

    void useFreshDataFolder() {
        m_dataRoot = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", m_dataRoot->path().toUtf8());
        orv::platform::Paths::init();
    }

    // The data folder's config.json as a player's would be: the API's address and the Java
    // runtimes offered for download; loaded the way the launcher loads it.
    void writeConfig(const std::string& baseUrl,
                     const nlohmann::json& javaDistributions = nlohmann::json::array()) {
        const nlohmann::json config{{"endpoints", {{"base_url", baseUrl}}},
                                    {"settings", {{"check_launcher_updates", false}}},
                                    {"java_distributions", {{"distributions", javaDistributions}}}};
        const fs::path file = orv::platform::Paths::configFile();
        orv::test::writeText(file, config.dump(2));
        orv::core::Config::instance() = m_pristineConfig;
        QVERIFY(orv::core::Config::instance().loadFromFile(file));
    }

    void startLauncher() {
        m_app = std::make_unique<App>();
        m_app->init();
        QVERIFY(window()->isVisible());
    }

    // A fresh data folder, the scripted API, the launcher and the player signed in with the
    // server on the list.
    void startSignedIn() {
        startAtLogin();
        signIn(kEmail, kPassword);
        waitForServerList();
    }

    void startAtLogin() {
        useFreshDataFolder();
        if (!m_api)
            m_api = std::make_unique<ScriptedApi>();
        writeConfig(m_api->url(""));
        startLauncher();
        QCOMPARE(screen(), int(MainWindow::LoginIndex));
    }

    void waitForServerList() {
        QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::ServerListIndex), kStepLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(serverList()->count(), 1, kStepLimitMs);
    }

    // --- What the player sees and does --------------------------------------------------

    MainWindow* window() const { return m_app->window(); }

    int screen() const { return window()->findChild<QStackedWidget*>()->currentIndex(); }

    template <typename T>
    static T* find(QWidget* parent, const char* name) {
        return orv::test::namedChild<T>(parent, name);
    }

    QListWidget* serverList() const {
        return find<QListWidget>(window()->serverListScreen(), "serverList");
    }

    QString listStatus() const { return orv::test::listStatus(window()); }

    void signIn(const QString& email, const QString& password) {
        orv::test::typeCredentials(window(), email, password);
        QTest::keyClick(find<QLineEdit>(window()->loginScreen(), "passwordEdit"), Qt::Key_Return);
    }

    // Selects the server's row and presses "Играть".
    void play() {
        const auto rows =
            serverList()->findItems(QString::fromUtf8(kServerName), Qt::MatchContains);
        QVERIFY(!rows.isEmpty());
        serverList()->setCurrentItem(rows.first());
        QTest::mouseClick(find<QPushButton>(window()->serverListScreen(), "playButton"),
                          Qt::LeftButton);
    }

    // --- The faces ------------------------------------------------------------------------

    std::unique_ptr<FaceProbe> probeFor(Face face) {
        switch (face) {
        case Face::Download:
            return downloadFailureProbe();
        case Face::ServerList:
            return listFailureProbe(listStatus());
        case Face::Login:
            return loginFailureProbe();
        case Face::GameDialog:
            return gameFailureProbe();
        }
        return nullptr;
    }

    std::unique_ptr<FaceProbe> downloadFailureProbe() {
        return std::make_unique<FaceProbe>(
            [this]() -> QWidget* {
                auto* download = window()->downloadScreen();
                if (screen() != MainWindow::DownloadIndex ||
                    !failureHeadlines().contains(find<QLabel>(download, "statusLabel")->text()))
                    return nullptr;
                return download;
            },
            [](QWidget* download, Observed& seen) {
                seen.text = find<QLabel>(download, "messageLabel")->text();
                seen.headline = find<QLabel>(download, "statusLabel")->text();
                auto* files = find<QLabel>(download, "filesLabel");
                if (files->isVisible())
                    seen.files = files->text();
                auto* retry = download->findChild<QPushButton*>(QStringLiteral("retryButton"));
                seen.retry = retry != nullptr && retry->isVisible();
                if (retry != nullptr && retry->text() != QStringLiteral("Повторить"))
                    seen.text += QStringLiteral(" [retry button reads: %1]").arg(retry->text());
                if (!find<QPushButton>(download, "backButton")->isVisible())
                    seen.text += QStringLiteral(" [no back button]");
            });
    }

    // The list's status line once it no longer reads as it did before the failing action.
    std::unique_ptr<FaceProbe> listFailureProbe(const QString& before) {
        return std::make_unique<FaceProbe>(
            [this, before]() -> QWidget* {
                const QString status = listStatus();
                if (screen() != MainWindow::ServerListIndex || status == before ||
                    status == QStringLiteral("Загрузка серверов...") || status.isEmpty())
                    return nullptr;
                return window()->serverListScreen();
            },
            [](QWidget* list, Observed& seen) {
                seen.text = find<QLabel>(list, "statusLabel")->text();
                auto* refresh = find<QPushButton>(list, "refreshButton");
                seen.retry = refresh->isVisible() && refresh->isEnabled();
            });
    }

    std::unique_ptr<FaceProbe> loginFailureProbe() {
        return std::make_unique<FaceProbe>(
            [this]() -> QWidget* {
                auto* label = find<QLabel>(window()->loginScreen(), "errorLabel");
                if (screen() != MainWindow::LoginIndex || !label->isVisible() ||
                    label->text().isEmpty())
                    return nullptr;
                return window()->loginScreen();
            },
            [](QWidget* login, Observed& seen) {
                seen.text = find<QLabel>(login, "errorLabel")->text();
                auto* button = find<QPushButton>(login, "loginButton");
                seen.retry = button->isEnabled();
            });
    }

    // Records the dialog, then closes it with "Закрыть".
    std::unique_ptr<FaceProbe> gameFailureProbe() {
        return std::make_unique<FaceProbe>(&gameFailureDialog, [this](QWidget* dialog,
                                                                      Observed& seen) {
            for (auto* label : dialog->findChildren<QLabel*>())
                if (label->isVisible() && !label->text().isEmpty())
                    seen.labels << label->text();
            if (auto* output = dialog->findChild<QPlainTextEdit*>(QStringLiteral("gameOutput")))
                seen.output = output->toPlainText();
            QPushButton* close = nullptr;
            for (auto* button : dialog->findChildren<QPushButton*>()) {
                if (!button->isVisible())
                    continue;
                seen.buttons << button->text();
                if (button->text() == QStringLiteral("Закрыть"))
                    close = button;
            }
            seen.windowOnList = window()->isVisible() && screen() == MainWindow::ServerListIndex;
            seen.text = seen.labels.filter(QStringLiteral("Игра завершилась")).value(0);
            if (close != nullptr)
                close->click();
            else
                dialog->close();
        });
    }

    // The face's sentence, with {placeholders} filled from this row's set-up, as a pattern:
    // "{needed}" stands for the ": нужно ещё <size>" of a disk-full sentence.
    QRegularExpression expectedPattern(QString expected,
                                       const std::map<QString, QString>& values) const {
        for (const auto& [name, value] : values)
            expected.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
        QString pattern = QRegularExpression::escape(expected);
        pattern.replace(QRegularExpression::escape(QStringLiteral("{needed}")),
                        QStringLiteral(": нужно ещё \\d+(?:,\\d)? (?:Б|КБ|МБ|ГБ)"));
        return QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'));
    }

    // The headline names the step that failed, never "the update" for a check or a Java; the
    // counts the face keeps are the last true ones.
    static void verifyDownloadFace(const Observed& seen, const QString& expected, bool fileFailed) {
        QCOMPARE(seen.headline, orv::ui::ErrorText::playFailureTitle(stepOf(expected)));
        // A pack that was installed shows all its files, and a file that failed counts as failed.
        const auto counts = QRegularExpression(QStringLiteral("^(\\d+)/(\\d+) \\S+ \\((\\d+) ошиб"))
                                .match(seen.files);
        if (counts.hasMatch()) {
            const int done = counts.captured(1).toInt();
            const int total = counts.captured(2).toInt();
            const int failed = counts.captured(3).toInt();
            const orv::models::PlayStep step = stepOf(expected);
            if (total > 1 && step != orv::models::PlayStep::Install)
                QVERIFY2(done == total && failed == 0, qPrintable(seen.files));
            if (fileFailed)
                QVERIFY2(failed >= 1, qPrintable(seen.files));
        }
    }

    static void verifyCleanScreen(const Observed& seen) {
        QVERIFY2(
            seen.unexpectedBox.isEmpty(),
            qPrintable(QStringLiteral("a message box instead of the face: ") + seen.unexpectedBox));
        // The player's own name is whatever the community gave them, in any alphabet.
        QStringList english = seen.english;
        english.removeAll(QStringLiteral("Demo Player"));
        QVERIFY2(english.isEmpty(),
                 qPrintable(QStringLiteral("English on screen: ") + english.join(" | ")));
        QVERIFY2(seen.http0.isEmpty(), qPrintable(seen.http0.join(" | ")));
    }

    // --- Java ---------------------------------------------------------------------------

    // A "java" found before any other (through JAVA_HOME) that answers the version probes as
    // Java 17 does and runs `game` as the game.
    void useScriptJava(const std::string& game) {
        m_javaHome = std::make_unique<QTemporaryDir>();
        const fs::path java = m_javaHome->filePath(QStringLiteral("bin/java")).toStdString();
        QVERIFY(orv::test::writeExecutableScript(
            java, "case \"$1\" in\n"
                  "  --version) echo 'openjdk 17.0.15 2025-04-15'; exit 0 ;;\n"
                  "  -version) echo 'openjdk version \"17.0.15\" 2025-04-15' >&2; exit 0 ;;\n"
                  "esac\n" +
                      game));
        qputenv("JAVA_HOME", m_javaHome->path().toUtf8());
    }

    static fs::path gameLogDir() { return orv::platform::Paths::dataDir() / "logs" / "game"; }

    // This run's output files in logs/game/, named <server>_<YYYY-MM-DD_HH-MM-SS>.log.
    static QStringList gameLogs() {
        QStringList logs;
        const QRegularExpression name(
            QStringLiteral("^survival_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(?:_\\d+)?\\.log$"));
        const QDir dir(QString::fromStdString(gameLogDir().string()));
        for (const QString& file : dir.entryList(QDir::Files, QDir::Name))
            if (name.match(file).hasMatch())
                logs << dir.filePath(file);
        return logs;
    }

    static QString fileText(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static orv::models::LaunchConfig scriptLaunch() {
        orv::models::LaunchConfig launch;
        launch.main_class = "orv.test.Game";
        launch.classpath = {"libraries/game.jar"};
        launch.natives_dir = "natives";
        launch.game_args = {"--username", "${username}"};
        return launch;
    }

    static std::vector<PackFile> smallPack() {
        return {{"libraries/game.jar", bytesOf(3000, 'j')},
                {"config/options.toml", "difficulty = \"hard\"\n"}};
    }

    // Makes `path` read-only for this process, also for root; false (with the reason) when it
    // cannot be done here.
    bool makeReadOnly(const fs::path& path, QString& problem) {
        if (g_privateMounts) {
            auto mount = ScopedMount::readOnly(path, problem);
            if (!mount)
                return false;
            m_mounts.push_back(std::move(mount));
            return true;
        }
        if (::geteuid() == 0) {
            problem = QStringLiteral("root ignores permissions and ") + g_privateMountsProblem;
            return false;
        }
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        return true;
    }

    // Sets the row's breakage up; the values fill the row's expected sentence. Returns why the
    // row cannot run here, or nothing.
    QString breakLauncher(Breakage breakage, std::map<QString, QString>& values);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failureFace_data();
    void failureFace();
    void retryAfterFreeingSpaceFetchesOnlyWhatIsMissing();
    void upToDatePlayFromReadOnlyFolderStartsGame();
    void gameExitCodeReachesDialogGameLogAndLauncherLog();
    void gameConsoleShowsTheLiveOutput();
    void hungGameEndsFromTheRunningGameFace();
};

void FailureFacesTest::initTestCase() {
    qRegisterMetaType<Breakage>();
    qRegisterMetaType<Face>();
    m_log = std::make_unique<orv::test::LogCapture>();
    m_pristineConfig = orv::core::Config::instance();
    m_savedJavaHome = qgetenv("JAVA_HOME");
    m_savedPath = qgetenv("PATH");
}

void FailureFacesTest::init() {
    qunsetenv("JAVA_HOME");
    m_log->clear();
}

void FailureFacesTest::cleanup() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(top) != nullptr && top->isVisible())
            top->close();
    m_app.reset();
    m_api.reset();
    m_proxy.reset();
    orv::network::setConnectionSettings({});
    m_mounts.clear();
    if (m_dataRoot) {
        // A folder made read-only by permissions must be writable again to be removed.
        for (QDirIterator it(m_dataRoot->path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            QFile::setPermissions(it.next(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_dataRoot.reset();
    m_javaHome.reset();
    qputenv("JAVA_HOME", m_savedJavaHome);
    qputenv("PATH", m_savedPath);
    orv::core::Config::instance() = m_pristineConfig;
}

void FailureFacesTest::failureFace_data() {
    QTest::addColumn<Breakage>("breakage");
    QTest::addColumn<Face>("face");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("output"); // a line the game printed, for the game's dialog

    const QString noConnection =
        QStringLiteral("Нет соединения с сервером сообщества. Проверьте подключение к интернету.");
    QTest::newRow("API unreachable at Play")
        << Breakage::ApiGoneAtPlay << Face::Download
        << QStringLiteral("Не удалось проверить доступ к серверу. ") + noConnection << true
        << QString();
    QTest::newRow("API unreachable at refresh")
        << Breakage::ApiGoneAtRefresh << Face::ServerList
        << QStringLiteral("Не удалось загрузить список серверов. ") + noConnection << true
        << QString();
    QTest::newRow("API unreachable at sign-in")
        << Breakage::ApiGoneAtSignIn << Face::Login << noConnection << true << QString();
    QTest::newRow("sign-in answer never comes")
        << Breakage::SignInNeverAnswered << Face::Login
        << QStringLiteral("Сервер сообщества не отвечает. Проверьте подключение к интернету и "
                          "попробуйте ещё раз.")
        << true << QString();
    QTest::newRow("server list answers 500")
        << Breakage::ServerListError << Face::ServerList
        << QStringLiteral("Не удалось загрузить список серверов. Сервер сообщества временно не "
                          "работает. Попробуйте ещё раз через несколько минут.")
        << true << QString();
    QTest::newRow("manifest 404")
        << Breakage::ManifestMissing << Face::Download
        << QStringLiteral("Установка не удалась: Файл не найден на сервере: {manifest}. "
                          "Сообщите администрации.")
        << false << QString();
    QTest::newRow("pack file corrupted on every try")
        << Breakage::PackFileCorrupted << Face::Download
        << QStringLiteral("Установка не удалась: Файл {corrupted} повреждён: после нескольких "
                          "попыток он не совпадает с ожидаемым. Сообщите администрации.")
        << false << QString();
    QTest::newRow("disk full")
        << Breakage::DiskFull << Face::Download
        << QStringLiteral("Установка не удалась: На диске не хватает места{needed} в {instance}. "
                          "Освободите место и нажмите «Повторить».")
        << true << QString();
    QTest::newRow("read-only instance folder")
        << Breakage::ReadOnlyInstance << Face::Download
        << QStringLiteral("Установка не удалась: Папка игры доступна только для чтения: "
                          "{instance}. Проверьте права доступа к ней.")
        << false << QString();
    QTest::newRow("Java runtime download 404")
        << Breakage::JavaRuntimeMissing << Face::Download
        << QStringLiteral("Не удалось установить Java 21. Файл не найден на сервере: {javaUrl}. "
                          "Сообщите администрации.")
        << false << QString();
    QTest::newRow("game exits with code 1")
        << Breakage::GameExitCode << Face::GameDialog
        << QStringLiteral("Игра завершилась с ошибкой (код 1)") << false
        << QStringLiteral("Ticking entity: chunk 12,-4 failed");
    QTest::newRow("game killed by SIGKILL")
        << Breakage::GameKilled << Face::GameDialog
        << QStringLiteral("Игра завершилась с ошибкой (сигнал SIGKILL)") << false
        << QStringLiteral("Ticking entity: chunk 12,-4 failed");
    QTest::newRow("main class does not exist")
        << Breakage::GameMainClassMissing << Face::GameDialog
        << QStringLiteral("Игра завершилась с ошибкой (код 1)") << false
        << QStringLiteral("Error: Could not find or load main class orv.test.NoSuchGame");
    QTest::newRow("proxy refuses at Play")
        << Breakage::ProxyRefusesAtPlay << Face::Download
        << QStringLiteral("Не удалось проверить доступ к серверу. Прокси-сервер не пропускает "
                          "соединение. Проверьте настройку прокси в config.json (ключ proxy) или "
                          "в параметрах системы.")
        << true << QString();
}

QString FailureFacesTest::breakLauncher(Breakage breakage, std::map<QString, QString>& values) {
    using orv::test::TestHttpServer;
    const auto instance = orv::platform::Paths::instanceDir(kServerId);
    values[QStringLiteral("instance")] = QString::fromStdString(instance.string());
    switch (breakage) {
    case Breakage::ApiGoneAtPlay:
    case Breakage::ApiGoneAtRefresh:
    case Breakage::ApiGoneAtSignIn:
        m_api.reset();
        return {};
    case Breakage::SignInNeverAnswered:
    case Breakage::ServerListError:
        return {}; // scripted before the launcher started
    case Breakage::ManifestMissing:
        m_api->http().route("GET", std::string("/packs/") + kServerId + "/manifest.json",
                            TestHttpServer::respond(404, R"({"error":"Not found"})"));
        values[QStringLiteral("manifest")] = QString::fromStdString(m_api->manifestUrl());
        return {};
    case Breakage::PackFileCorrupted: {
        const auto pack = smallPack();
        std::string damaged = pack.front().bytes;
        damaged[damaged.size() / 2] ^= 0x5a;
        m_api->servePack(pack, 17, scriptLaunch(), {{pack.front().path, damaged}});
        // Named as the pack names it: the player never sees the launcher's staging folder.
        values[QStringLiteral("corrupted")] = QString::fromStdString(pack.front().path);
        return {};
    }
    case Breakage::DiskFull: {
        if (!g_privateMounts)
            return g_privateMountsProblem;
        m_api->servePack({{"libraries/game.jar", bytesOf(1 << 20, 'd')}}, 17, scriptLaunch());
        const auto instances = orv::platform::Paths::instancesDir();
        fs::create_directories(instances);
        QString problem;
        auto mount = ScopedMount::tmpfs(instances, 256, problem);
        if (!mount)
            return problem;
        m_mounts.push_back(std::move(mount));
        return {};
    }
    case Breakage::ReadOnlyInstance: {
        m_api->servePack(smallPack(), 17, scriptLaunch());
        fs::create_directories(instance);
        QString problem;
        if (!makeReadOnly(instance, problem))
            return problem;
        return {};
    }
    case Breakage::JavaRuntimeMissing: {
        // Java 21 is nowhere on this machine: no JAVA_HOME, and the configured runtime is gone
        // from the server.
        m_api->servePack(smallPack(), 21, scriptLaunch());
        const std::string url = m_api->url("/files/jre-21.tar.gz");
        writeConfig(m_api->url(""),
                    nlohmann::json::array({{{"id", "test-jre-21"},
                                            {"os", orv::platform::Platform::osName()},
                                            {"arch", orv::platform::Platform::archName()},
                                            {"java_version", 21},
                                            {"url", url},
                                            {"sha256", ""},
                                            {"archive_type", "tar.gz"},
                                            {"binary_path", "jre/bin/java"}}}));
        values[QStringLiteral("javaUrl")] = QString::fromStdString(url);
        return {};
    }
    case Breakage::GameExitCode:
    case Breakage::GameKilled: {
        m_api->servePack(smallPack(), 17, scriptLaunch());
        const std::string ending = breakage == Breakage::GameKilled ? "kill -9 $$" : "exit 1";
        useScriptJava("echo '[Render thread/INFO]: Loading world'\n"
                      "echo '[Server thread/ERROR]: Ticking entity: chunk 12,-4 failed' >&2\n" +
                      ending);
        return {};
    }
    case Breakage::GameMainClassMissing: {
        auto launch = scriptLaunch();
        launch.main_class = "orv.test.NoSuchGame";
        launch.classpath = {"libraries/**/*.jar"};
        m_api->servePack({{"config/options.toml", "difficulty = \"hard\"\n"}}, 17, launch);
        return {};
    }
    case Breakage::ProxyRefusesAtPlay: {
        // The player's proxy turns the launcher away once the list is shown.
        m_proxy = std::make_unique<orv::test::Socks5TestProxy>();
        m_proxy->setRefuse(true);
        orv::network::setConnectionSettings(
            {"socks5h://127.0.0.1:" + std::to_string(m_proxy->port()), true});
        return {};
    }
    }
    return {};
}

void FailureFacesTest::failureFace() {
    QFETCH(Breakage, breakage);
    QFETCH(Face, face);
    QFETCH(QString, expected);
    QFETCH(bool, retry);
    QFETCH(QString, output);

    m_api = std::make_unique<ScriptedApi>();
    if (breakage == Breakage::SignInNeverAnswered)
        m_api->http().route("POST", "/api/auth/login",
                            m_api->http().delayed(std::chrono::seconds(40),
                                                  orv::test::TestHttpServer::respond(200, "{}")));
    if (breakage == Breakage::ServerListError)
        m_api->http().route(
            "GET", "/api/servers/",
            orv::test::TestHttpServer::respond(500, R"({"error":"Internal error"})"));
    m_api->servePack(smallPack(), 17, scriptLaunch());

    std::map<QString, QString> values;
    std::unique_ptr<FaceProbe> probe;
    QString skip;
    int limitMs = kStepLimitMs;
    switch (face) {
    case Face::Login:
        startAtLogin();
        skip = breakLauncher(breakage, values);
        probe = probeFor(face);
        signIn(kEmail, kPassword);
        if (breakage == Breakage::SignInNeverAnswered)
            limitMs = kTimeoutFaceLimitMs;
        break;
    case Face::ServerList:
        if (breakage == Breakage::ServerListError) {
            startAtLogin();
            probe = listFailureProbe(listStatus());
            signIn(kEmail, kPassword);
            break;
        }
        startSignedIn();
        QTRY_VERIFY(listStatus() != QStringLiteral("Загрузка серверов..."));
        skip = breakLauncher(breakage, values);
        probe = probeFor(face);
        QTest::mouseClick(find<QPushButton>(window()->serverListScreen(), "refreshButton"),
                          Qt::LeftButton);
        break;
    case Face::Download:
    case Face::GameDialog:
        startSignedIn();
        skip = breakLauncher(breakage, values);
        if (!skip.isEmpty() || QTest::currentTestFailed())
            break;
        probe = probeFor(face);
        play();
        break;
    }
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    if (QTest::currentTestFailed())
        return;

    QTRY_VERIFY2_WITH_TIMEOUT(probe->done(), m_log->dump().c_str(), limitMs);
    const Observed& seen = probe->observed();
    verifyCleanScreen(seen);
    if (QTest::currentTestFailed())
        return;
    const QRegularExpression pattern = expectedPattern(expected, values);
    QVERIFY2(pattern.match(seen.text).hasMatch(),
             qPrintable(QStringLiteral("\n   shown: %1\nexpected: %2").arg(seen.text, expected)));
    if (face == Face::GameDialog) {
        QVERIFY2(seen.windowOnList, "the window is not back on the server list");
        QVERIFY2(seen.output.contains(output), qPrintable(seen.output));
        for (const char* button : {"Открыть журнал", "Копировать вывод", "Закрыть"})
            QVERIFY2(seen.buttons.contains(QString::fromUtf8(button)),
                     qPrintable(seen.buttons.join(" | ")));
        QTRY_COMPARE(gameLogs().size(), 1);
        QVERIFY2(fileText(gameLogs().front()).contains(output),
                 qPrintable(fileText(gameLogs().front())));
        QTRY_VERIFY(gameFailureDialog() == nullptr);
        return;
    }
    QCOMPARE(seen.retry, retry);
    if (face == Face::Download)
        verifyDownloadFace(seen, expected, breakage == Breakage::PackFileCorrupted);
    if (breakage == Breakage::PackFileCorrupted)
        QVERIFY2(m_api->fileRequests(smallPack().front().path) >= 2,
                 "a damaged file is fetched again before the install gives up");
}

// Space freed after a disk-full failure: "Повторить" completes the install and fetches only the
// files that are not verified on disk yet.
void FailureFacesTest::retryAfterFreeingSpaceFetchesOnlyWhatIsMissing() {
    if (!g_privateMounts)
        QSKIP(qPrintable(g_privateMountsProblem));
    m_api = std::make_unique<ScriptedApi>();
    const std::vector<PackFile> pack{{"config/options.toml", bytesOf(2048, 'o')},
                                     {"libraries/game.jar", bytesOf(200 * 1024, 'g')}};
    m_api->servePack(pack, 17, scriptLaunch());
    useScriptJava("echo 'game ran'\nexit 0");
    startSignedIn();

    const auto instances = orv::platform::Paths::instancesDir();
    fs::create_directories(instances);
    QString problem;
    auto mount = ScopedMount::tmpfs(instances, 512, problem);
    if (!mount)
        QSKIP(qPrintable(problem));
    m_mounts.push_back(std::move(mount));
    const fs::path filler = instances / "filler.bin";
    orv::test::writeText(filler, bytesOf(400 * 1024, 'f'));

    auto failed = downloadFailureProbe();
    play();
    QTRY_VERIFY2_WITH_TIMEOUT(failed->done(), m_log->dump().c_str(), kStepLimitMs);
    verifyCleanScreen(failed->observed());
    QVERIFY2(failed->observed().text.contains(QStringLiteral("На диске не хватает места")),
             qPrintable(failed->observed().text));
    auto* retry =
        window()->downloadScreen()->findChild<QPushButton*>(QStringLiteral("retryButton"));
    QVERIFY(retry != nullptr && retry->isVisible());

    // What the first attempt left verified in staging need not travel again.
    const auto staging = orv::platform::Paths::stagingDir(kServerId);
    std::map<std::string, int> expectedRequests;
    for (const auto& file : pack)
        expectedRequests[file.path] =
            orv::test::readText(staging / file.path) == file.bytes ? 0 : 1;
    QCOMPARE(expectedRequests["libraries/game.jar"], 1);

    QVERIFY(fs::remove(filler));
    m_api->http().clearRequests();
    HideCounter hides(window());
    auto failedAgain = downloadFailureProbe();
    failedAgain->onlyFreshFace();
    auto gameFailed = gameFailureProbe();
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(hides.count() > 0 || failedAgain->done() || gameFailed->done(),
                              m_log->dump().c_str(), kStepLimitMs);
    QVERIFY2(!failedAgain->done(), qPrintable(failedAgain->observed().text));
    QVERIFY2(!gameFailed->done(), qPrintable(gameFailed->observed().output));
    for (const auto& file : pack) {
        QCOMPARE(orv::test::readText(orv::platform::Paths::instanceDir(kServerId) / file.path),
                 file.bytes);
        QCOMPARE(m_api->fileRequests(file.path), expectedRequests[file.path]);
    }
    QTRY_VERIFY_WITH_TIMEOUT(window()->isVisible(), kStepLimitMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::ServerListIndex), kStepLimitMs);
}

// An install that finds nothing to do writes nothing, so an up-to-date pack plays from a folder
// the player cannot write to.
void FailureFacesTest::upToDatePlayFromReadOnlyFolderStartsGame() {
    m_api = std::make_unique<ScriptedApi>();
    m_api->servePack(smallPack(), 17, scriptLaunch());
    useScriptJava("echo 'read-only run'\nexit 0");
    startSignedIn();

    HideCounter hides(window());
    play();
    QTRY_VERIFY2_WITH_TIMEOUT(hides.count() == 1, m_log->dump().c_str(), kStepLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window()->isVisible(), kStepLimitMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::ServerListIndex), kStepLimitMs);
    QTRY_COMPARE(gameLogs().size(), 1);

    const auto instance = orv::platform::Paths::instanceDir(kServerId);
    QString problem;
    if (!makeReadOnly(instance, problem))
        QSKIP(qPrintable(problem));
    const QStringList before = treeSnapshot(instance);

    // Either failure face would stop the test where it is; they are watched for, not waited on.
    auto failed = downloadFailureProbe();
    auto gameFailed = gameFailureProbe();
    play();
    QTRY_VERIFY2_WITH_TIMEOUT(hides.count() == 2 || failed->done() || gameFailed->done(),
                              m_log->dump().c_str(), kStepLimitMs);
    QVERIFY2(!failed->done(), qPrintable(failed->observed().text));
    QVERIFY2(!gameFailed->done(), qPrintable(gameFailed->observed().labels.join(" | ") +
                                             QStringLiteral("\n") + gameFailed->observed().output));
    QTRY_VERIFY_WITH_TIMEOUT(window()->isVisible(), kStepLimitMs);
    QTRY_COMPARE(gameLogs().size(), 2);
    QVERIFY(fileText(gameLogs().back()).contains(QStringLiteral("read-only run")));
    QVERIFY(gameFailureDialog() == nullptr);
    QCOMPARE(treeSnapshot(instance), before);
}

// The local API's demo game on the machine's Java ends with code 3: the dialog explains it, the
// run's output is kept, and the launcher's own log file has the end line without waiting for
// the launcher to exit.
void FailureFacesTest::gameExitCodeReachesDialogGameLogAndLauncherLog() {
    orv::test::DevApi api({"--game-exit-code", "3", "--game-seconds", "0"});
    QVERIFY2(api.isRunning(), qPrintable(api.errorOutput()));
    useFreshDataFolder();
    writeConfig(api.baseUrl().toStdString());
    // The launcher's logger with its file sink, as main() makes it.
    orv::app::setupLogging();
    m_log = std::make_unique<orv::test::LogCapture>();
    const QString launcherLog = QString::fromStdString(orv::platform::Paths::logFile().string());

    startLauncher();
    signIn(QStringLiteral("player@orv.example"), QStringLiteral("orv-demo"));
    QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::ServerListIndex), kStepLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(serverList()->count() > 0, kStepLimitMs);

    auto probe = gameFailureProbe();
    play();
    QTRY_VERIFY2_WITH_TIMEOUT(probe->done(), m_log->dump().c_str(), 30000);
    const Observed& seen = probe->observed();
    verifyCleanScreen(seen);
    QCOMPARE(seen.text, QStringLiteral("Игра завершилась с ошибкой (код 3)"));
    QVERIFY(seen.windowOnList);
    QVERIFY2(!seen.output.isEmpty(), "the dialog shows none of the game's output");

    const int left = std::max<int>(0, 2000 - static_cast<int>(probe->msSinceShown()));
    QTRY_VERIFY2_WITH_TIMEOUT(
        fileText(launcherLog).contains(QStringLiteral("Minecraft process exited with code 3")),
        qPrintable(launcherLog), left);

    QTRY_COMPARE(gameLogs().size(), 1);
    const QString gameOutput = fileText(gameLogs().front());
    QVERIFY2(!gameOutput.isEmpty(), qPrintable(gameLogs().front()));
    // The last line the dialog shows is in the run's file too.
    const QStringList shownLines = seen.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(gameOutput.contains(shownLines.last()));
}

// Mount namespaces can be entered only while the process has one thread: before QApplication.
// The setting ticked in the settings dialog opens the console with the game's output, the
// access token masked, and it says when the game has ended; the setting is saved.
void FailureFacesTest::gameConsoleShowsTheLiveOutput() {
    m_api = std::make_unique<ScriptedApi>();
    m_api->servePack(smallPack(), 17, scriptLaunch());
    startSignedIn();
    useScriptJava("echo '[Render thread/INFO]: Loading world'\n"
                  "echo \"session $ORV_ACCESS_TOKEN\"\n"
                  "exit 0");

    QTimer::singleShot(0, this, [] {
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        QWidget* dialog = QApplication::activeModalWidget();
        find<QCheckBox>(dialog, "showGameConsoleCheck")->setChecked(true);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QTest::mouseClick(find<QPushButton>(window()->serverListScreen(), "settingsButton"),
                      Qt::LeftButton);
    QVERIFY(orv::core::Config::instance().settings.show_game_console);
    QVERIFY(fileText(QString::fromStdString(orv::platform::Paths::configFile().string()))
                .contains(QStringLiteral("\"show_game_console\": true")));

    play();
    orv::ui::GameConsoleWindow* console = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((console =
                                  [] {
                                      for (QWidget* top : QApplication::topLevelWidgets())
                                          if (auto* found =
                                                  qobject_cast<orv::ui::GameConsoleWindow*>(top))
                                              return found;
                                      return static_cast<orv::ui::GameConsoleWindow*>(nullptr);
                                  }()) != nullptr,
                             kStepLimitMs);
    QVERIFY(console->isVisible());
    auto* output = find<QPlainTextEdit>(console, "gameOutput");
    QTRY_VERIFY_WITH_TIMEOUT(output->toPlainText().contains(QStringLiteral("session ********")),
                             kStepLimitMs);
    QVERIFY(output->toPlainText().contains(QStringLiteral("Loading world")));
    QVERIFY(!output->toPlainText().contains(QStringLiteral("access-1")));
    QTRY_VERIFY_WITH_TIMEOUT(
        orv::test::visibleTexts(console).contains(QStringLiteral("Игра завершилась")),
        kStepLimitMs);
    QVERIFY(orv::test::englishSentences(orv::test::visibleTexts(console)).isEmpty());
    // Closing it is no quit, even while it is the only window shown.
    QVERIFY(!console->testAttribute(Qt::WA_QuitOnClose));
}

// A game that no longer answers, deaf to SIGTERM: a second start shows the running game's face
// instead of nothing, closing that window leaves the game alone, and "Завершить игру", once
// confirmed, ends it (killed after the grace period) and brings the list back with no failure.
void FailureFacesTest::hungGameEndsFromTheRunningGameFace() {
    m_api = std::make_unique<ScriptedApi>();
    m_api->servePack(smallPack(), 17, scriptLaunch());
    startSignedIn();
    const QString ready = m_dataRoot->filePath(QStringLiteral("game-ready"));
    useScriptJava("trap '' TERM\n: > '" + ready.toStdString() + "'\nexec sleep 120\n");

    // As main() wires it: this copy holds the data folder, a second start hands over to it.
    orv::app::SingleInstance first(orv::platform::Paths::dataDir());
    QCOMPARE(first.start(), orv::app::SingleInstance::Outcome::Claimed);
    connect(&first, &orv::app::SingleInstance::activationRequested, m_app.get(),
            &App::onAnotherStart);
    const auto startAgain = [] {
        orv::app::SingleInstance second(orv::platform::Paths::dataDir());
        return second.start();
    };

    play();
    QTRY_VERIFY_WITH_TIMEOUT(!window()->isVisible(), kStepLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), kStepLimitMs);
    const QRegularExpression started(
        QStringLiteral("^Minecraft process started \\(PID: (\\d+)\\)$"));
    pid_t pid = 0;
    for (const auto& line : m_log->messages(spdlog::level::info))
        if (const auto match = started.match(QString::fromStdString(line)); match.hasMatch())
            pid = match.captured(1).toInt();
    QVERIFY(pid > 0);

    auto* face = window()->gameRunningScreen();
    QCOMPARE(startAgain(), orv::app::SingleInstance::Outcome::HandedOver);
    QTRY_VERIFY(window()->isVisible());
    QCOMPARE(screen(), int(MainWindow::GameRunningIndex));
    const QStringList texts = orv::test::visibleTexts(window());
    QVERIFY2(texts.contains(QStringLiteral("Игра запущена")), qPrintable(texts.join(" | ")));
    QVERIFY2(texts.contains(QStringLiteral("Сервер: ") + QString::fromUtf8(kServerName)),
             qPrintable(texts.join(" | ")));
    auto* time = find<QLabel>(face, "timeLabel");
    QVERIFY(time->text().startsWith(QStringLiteral("Игра идёт ")));
    const QString before = time->text();
    QTRY_VERIFY_WITH_TIMEOUT(time->text() != before, 2500); // the clock runs
    QVERIFY(orv::test::englishSentences(orv::test::visibleTexts(window())).isEmpty());

    // The console was never opened (the setting is off), yet the face shows it on request;
    // closed, it opens again.
    const auto shownConsole = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<orv::ui::GameConsoleWindow*>(top);
                found != nullptr && found->isVisible())
                return found;
        return static_cast<orv::ui::GameConsoleWindow*>(nullptr);
    };
    QCOMPARE(shownConsole(), nullptr);
    for (int opening = 0; opening < 2; ++opening) {
        QTest::mouseClick(find<QPushButton>(face, "showConsoleButton"), Qt::LeftButton);
        QVERIFY(shownConsole() != nullptr);
        shownConsole()->close();
        QCOMPARE(shownConsole(), nullptr);
        QCOMPARE(::kill(pid, 0), 0);
    }

    // Closing the window only puts it away again; the next start brings the face back.
    window()->close();
    QVERIFY(!window()->isVisible());
    QCOMPARE(::kill(pid, 0), 0);
    QCOMPARE(startAgain(), orv::app::SingleInstance::Outcome::HandedOver);
    QTRY_VERIFY(window()->isVisible());
    QCOMPARE(screen(), int(MainWindow::GameRunningIndex));

    // "Отмена" leaves the game running.
    auto* end = find<QPushButton>(face, "endGameButton");
    QCOMPARE(end->text(), QStringLiteral("Завершить игру"));
    const auto answer = [](const QString& button) {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(orv::test::englishSentences(orv::test::visibleTexts(box)).isEmpty());
        for (QAbstractButton* candidate : box->buttons())
            if (candidate->text() == button) {
                candidate->click();
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no button ") + button));
    };
    QTest::mouseClick(end, Qt::LeftButton);
    answer(QStringLiteral("Отмена"));
    QTest::qWait(200);
    QCOMPARE(::kill(pid, 0), 0);
    QCOMPARE(screen(), int(MainWindow::GameRunningIndex));

    m_log->clear();
    QElapsedTimer ending;
    QTest::mouseClick(end, Qt::LeftButton);
    answer(QStringLiteral("Завершить"));
    ending.start();
    QVERIFY(!end->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::ServerListIndex), 7000);
    QVERIFY2(ending.elapsed() < 6500, qPrintable(QString::number(ending.elapsed())));
    QCOMPARE(::kill(pid, 0), -1); // gone and reaped
    QVERIFY(window()->isVisible());
    QVERIFY(m_log->contains(spdlog::level::warn,
                            "Minecraft process did not end within 5000 ms, killing it"));
    // The player ended it: no error, the game's end is told as asked for.
    QVERIFY2(!m_log->containsFragment(spdlog::level::warn, "Minecraft exited with error"),
             m_log->dump().c_str());
    QTRY_COMPARE_WITH_TIMEOUT(listStatus(), QStringLiteral("Доступно серверов: 1"), kStepLimitMs);
    QTest::qWait(200); // a failure dialog would come right behind the list
    QVERIFY(gameFailureDialog() == nullptr);
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // With no game running a second start only brings the window to the front.
    QCOMPARE(startAgain(), orv::app::SingleInstance::Outcome::HandedOver);
    QTest::qWait(100);
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
}

int main(int argc, char* argv[]) {
    enterPrivateMountNamespace();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir userRoot;
    if (!orv::test::isolateUserFolders(userRoot))
        return EXIT_FAILURE;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // The faces read as a player reads them, plural forms included.
    if (!orv::test::pinLanguage())
        return EXIT_FAILURE;
    FailureFacesTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_failurefaces.moc"
