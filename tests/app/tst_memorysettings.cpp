/*
 * Checks that the memory set in the settings dialog, or written in config.json, reaches the game's
 * command line as -Xms and -Xmx, and that the optional file groups ticked there are installed or
 * removed at the next Play. Each slot first calls writeConfig for a fresh data folder and config,
 * then useRecordingJava to put a script named java on JAVA_HOME, then startSignedIn to build a
 * real App and sign in. runSettings drives the modal dialog from inside its own event loop, and
 * playAndReadMemory presses Play and parses the arguments the script wrote. cleanup puts the
 * environment and the Config singleton back as they were before the first slot.
 */
#include "BuildInfo.h"
#include "app/App.h"
#include "core/Config.h"
#include "models/LaunchConfig.h"
#include "models/PackManifest.h"
#include "platform/Paths.h"
#include "support/ExecutableScript.h"
#include "support/ScriptedApi.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/WindowDriver.h"
#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

using orv::app::App;
using orv::ui::MainWindow;
namespace fs = std::filesystem;

namespace {

// Limit for each wait on sign-in, the list, the dialog and the game run.
constexpr int kStepLimitMs = 20000;
// The one server the scripted API lists; it keys server_overrides and names the instance folder.
constexpr const char* kServerId = "survival";
// The recommendation the scripted API gives; rows with no usable override expect it as -Xmx.
constexpr int kRecommendedMb = 4096;

// The scripted API's server recommends 4096 MB; its pack is one file the stand-in java ignores.
std::unique_ptr<orv::test::ScriptedApi> scriptedApi() {
    auto api = std::make_unique<orv::test::ScriptedApi>(kRecommendedMb);
    orv::models::LaunchConfig launch;
    launch.main_class = "orv.test.Game";
    launch.classpath = {"libraries/game.jar"};
    launch.natives_dir = "natives";
    // A single 3000-byte jar is the whole pack, so each first Play has very little to download.
    api->servePack({{"libraries/game.jar", std::string(3000, 'j')}}, 17, launch);
    return api;
}

} // namespace

// The memory the player sets in the settings dialog, or in config.json, is the -Xms/-Xmx the
// game is started with: driven through the real controller and window, with a "java" that
// writes down its command line.
class MemorySettingsTest : public QObject {
    Q_OBJECT

private:
    // Replaced by every writeConfig; destroying the old one deletes the previous row's data
    // folder.
    std::unique_ptr<QTemporaryDir> m_dataRoot;
    std::unique_ptr<QTemporaryDir> m_javaHome;
    std::unique_ptr<orv::test::ScriptedApi> m_api;
    std::unique_ptr<App> m_app;
    // The singleton as it stood before any slot ran, so that no row inherits another row's
    // overrides.
    orv::core::Config m_pristineConfig;
    // Read once in initTestCase, because useRecordingJava overwrites JAVA_HOME in every slot.
    QByteArray m_savedJavaHome;
    // Appears only when the script is started for the game, never for the version probes.
    QString m_argumentsFile;

    // A fresh data folder whose config.json points at the scripted API and holds `settings` and
    // `overrides` (server_overrides, left out when null); loaded as the launcher loads it.
    void writeConfig(const nlohmann::json& settings, const nlohmann::json& overrides) {
        m_dataRoot = std::make_unique<QTemporaryDir>();
        // Must come before Paths::init, so that configFile and instanceDir resolve inside the new
        // folder.
        qputenv("XDG_DATA_HOME", m_dataRoot->path().toUtf8());
        orv::platform::Paths::init();
        nlohmann::json config{{"endpoints", {{"base_url", m_api->url("")}}},
                              {"settings", settings},
                              {"java_distributions", {{"distributions", nlohmann::json::array()}}}};
        // Set after `settings` is copied in, so it wins over anything the row puts there.
        config["settings"]["check_launcher_updates"] = false;
        if (!overrides.is_null())
            config["server_overrides"] = overrides;
        const fs::path file = orv::platform::Paths::configFile();
        orv::test::writeText(file, config.dump(2));
        // The load starts from the pristine state, not from whatever the last row left in the
        // singleton.
        orv::core::Config::instance() = m_pristineConfig;
        QVERIFY(orv::core::Config::instance().loadFromFile(file));
    }

    // A "java" (through JAVA_HOME) that answers the version probes as Java 17 does and, as the
    // game, writes its arguments one a line.
    void useRecordingJava() {
        m_javaHome = std::make_unique<QTemporaryDir>();
        m_argumentsFile = m_javaHome->filePath(QStringLiteral("arguments.txt"));
        const fs::path java = m_javaHome->filePath(QStringLiteral("bin/java")).toStdString();
        // The two version probes print and exit before the printf is reached; any other call
        // writes each argument on its own line, so "-Xmx4096m" becomes a whole line.
        QVERIFY(orv::test::writeExecutableScript(
            java, "case \"$1\" in\n"
                  "  --version) echo 'openjdk 17.0.15 2025-04-15'; exit 0 ;;\n"
                  "  -version) echo 'openjdk version \"17.0.15\" 2025-04-15' >&2; exit 0 ;;\n"
                  "esac\n"
                  "printf '%s\\n' \"$@\" > '" +
                      m_argumentsFile.toStdString() + "'\n"));
        qputenv("JAVA_HOME", m_javaHome->path().toUtf8());
    }

    void startSignedIn() {
        m_app = std::make_unique<App>();
        m_app->init();
        QVERIFY(window()->isVisible());
        // The data folder is fresh and holds no stored session, so the login screen must come
        // first.
        QCOMPARE(screen(), int(MainWindow::LoginIndex));
        orv::test::typeCredentials(window(), QStringLiteral("player@orv.example"),
                                   QStringLiteral("correct horse"));
        // Return in the password field submits the form, just as the login button does.
        QTest::keyClick(find<QLineEdit>(window()->loginScreen(), "passwordEdit"), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::ServerListIndex), kStepLimitMs);
        // Waiting for the row as well as the screen, since Settings and Play act on the selected
        // server.
        QTRY_COMPARE_WITH_TIMEOUT(serverList()->count(), 1, kStepLimitMs);
    }

    MainWindow* window() const { return m_app->window(); }
    int screen() const { return window()->findChild<QStackedWidget*>()->currentIndex(); }
    QListWidget* serverList() const {
        return find<QListWidget>(window()->serverListScreen(), "serverList");
    }
    template <typename T>
    static T* find(QWidget* parent, const char* name) {
        return orv::test::namedChild<T>(parent, name);
    }
    void clickOnList(const char* button) {
        QTest::mouseClick(find<QPushButton>(window()->serverListScreen(), button), Qt::LeftButton);
    }

    // Opens the settings with a click and, inside the dialog's own event loop, plays `steps`:
    // "min N" / "max N" type a value, "recommended" presses the recommendation button,
    // "message TEXT" expects that message, "ok" presses "Применить", "inspect" runs `inspect`.
    // Fails unless the dialog was accepted after the last step.
    void runSettings(const QStringList& steps, std::function<void(QDialog*)> inspect = {}) {
        bool played = false;
        QString failure;
        // clickOnList blocks until the dialog closes, so the steps have to run from a zero-delay
        // timer that fires inside the dialog's exec loop. A failing QTRY_VERIFY or QVERIFY in here
        // only leaves the lambda, which leaves `played` false.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            failure = playSteps(dialog, steps, inspect);
            played = true;
            // Rejecting ends exec, so the click returns and the failure is reported below instead
            // of hanging.
            if (!failure.isEmpty())
                dialog->reject();
        });
        clickOnList("settingsButton");
        QVERIFY(played);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // An "ok" that really accepted leaves no modal widget behind.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    static QString playSteps(QDialog* dialog, const QStringList& steps,
                             const std::function<void(QDialog*)>& inspect) {
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        for (const QString& step : steps) {
            // For "message Минимум RAM …" the verb is "message" and `rest` is everything after the
            // first space, spaces included.
            const QString verb = step.section(QLatin1Char(' '), 0, 0);
            const QString rest = step.section(QLatin1Char(' '), 1);
            if (verb == QLatin1String("min") || verb == QLatin1String("max")) {
                auto* spin = find<QSpinBox>(dialog, verb == QLatin1String("min") ? "minRamSpin"
                                                                                 : "maxRamSpin");
                spin->setFocus();
                // With the old value selected, the typed digits replace it; without this, 512
                // followed by "1024" would read as 5121024.
                spin->selectAll();
                QTest::keyClicks(spin, rest);
            } else if (verb == QLatin1String("recommended")) {
                QTest::mouseClick(find<QPushButton>(dialog, "recommendedRamButton"),
                                  Qt::LeftButton);
            } else if (verb == QLatin1String("message")) {
                auto* label = find<QLabel>(dialog, "memoryMessageLabel");
                // A hidden label fails as well, so "message" also proves the text is on show.
                if (!label->isVisible() || label->text() != rest)
                    return QStringLiteral("expected the message \"%1\", the dialog shows \"%2\"")
                        .arg(rest, label->isVisible() ? label->text() : QString());
            } else if (verb == QLatin1String("ok")) {
                QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            } else if (verb == QLatin1String("inspect")) {
                // Unknown verbs are skipped silently.
                inspect(dialog);
            }
        }
        // A rejected "ok", for example with the minimum above the maximum, keeps the dialog open;
        // unless a later step accepts it, the run fails here.
        return dialog->isVisible() ? QStringLiteral("the dialog is still open") : QString();
    }

    // Presses "Играть" and reads the -Xms and -Xmx values (MB) the game was started with; -1
    // for one that is missing, repeated or not in MB.
    void playAndReadMemory(int& xms, int& xmx) {
        // Left at -1 if a QVERIFY below returns early.
        xms = xmx = -1;
        clickOnList("playButton");
        // The file can exist while the game still runs, so the second wait for the list is what
        // proves the run is over.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_argumentsFile), kStepLimitMs);
        // The game has ended once the window is back on the list.
        QTRY_VERIFY_WITH_TIMEOUT(window()->isVisible() && screen() == MainWindow::ServerListIndex,
                                 kStepLimitMs);
        QFile file(m_argumentsFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The printf's last newline leaves an empty final entry; it never starts with an option,
        // so it is not counted.
        const QStringList arguments = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        xms = megabytes(arguments, QStringLiteral("-Xms"));
        xmx = megabytes(arguments, QStringLiteral("-Xmx"));
    }

    static int megabytes(const QStringList& arguments, const QString& option) {
        // The option goes into the pattern unescaped; "-Xms" and "-Xmx" contain no regex
        // characters.
        const QRegularExpression pattern(QStringLiteral("^%1(\\d+)m$").arg(option));
        int found = -1;
        int count = 0;
        for (const QString& argument : arguments) {
            // Every argument with the prefix counts, even one the pattern rejects. So "-Xmx4096m"
            // gives 4096, "-Xmx4g" gives -1, and two -Xmx arguments give -1 whatever their values.
            if (!argument.startsWith(option))
                continue;
            ++count;
            const auto match = pattern.match(argument);
            found = match.hasMatch() ? match.captured(1).toInt() : -1;
        }
        return count == 1 ? found : -1;
    }

    // The server's override in the saved config.json; null when there is none.
    static nlohmann::json savedOverride() {
        const auto saved =
            nlohmann::json::parse(orv::test::readText(orv::platform::Paths::configFile()));
        const auto overrides = saved.find("server_overrides");
        // A missing key, or a server_overrides that is not an object, both count as no override.
        if (overrides == saved.end() || !overrides->is_object() || !overrides->contains(kServerId))
            return nullptr;
        return overrides->at(kServerId);
    }

private slots:
    void initTestCase() {
        m_pristineConfig = orv::core::Config::instance();
        m_savedJavaHome = qgetenv("JAVA_HOME");
        // One API serves the whole case; optionalGroupsFromSettings serves a new pack on it, so it
        // must stay the last slot.
        m_api = scriptedApi();
    }

    void cleanup() {
        // Closes any dialog a failed step left open before the App that owns it is destroyed.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(top) != nullptr && top->isVisible())
                top->close();
        // The App goes before the folders it reads from are deleted.
        m_app.reset();
        m_dataRoot.reset();
        m_javaHome.reset();
        qputenv("JAVA_HOME", m_savedJavaHome);
        // Set by every slot in this file except optionalGroupsFromSettings.
        qunsetenv("ORV_TEST_PHYSICAL_MEMORY_MB");
        orv::core::Config::instance() = m_pristineConfig;
    }

    void cleanupTestCase() { m_api.reset(); }

    void launchedMemory_data();
    void launchedMemory();
    void rangesAfterMinimum8000();
    void optionalGroupsFromSettings();
};

void MemorySettingsTest::launchedMemory_data() {
    QTest::addColumn<int>("physicalMb");
    QTest::addColumn<QString>("settings");  // config.json's settings
    QTest::addColumn<QString>("overrides"); // config.json's server_overrides
    QTest::addColumn<bool>("selected");     // the server's row is selected when Settings opens
    QTest::addColumn<QStringList>("steps"); // in the settings dialog; none: not opened
    QTest::addColumn<int>("xms");
    QTest::addColumn<int>("xmx");

    // Parses to JSON null, so writeConfig leaves server_overrides out altogether.
    const QString none = QStringLiteral("null");
    const QString noSettings = QStringLiteral("{}");
    // An empty list means the dialog is never opened and Play is pressed at once.
    const QStringList noDialog;
    QTest::newRow("per-server value 3072 set in the dialog")
        << 16384 << noSettings << none << true << QStringList{"min 1024", "max 3072", "ok"} << 1024
        << 3072;
    QTest::newRow("per-server value 6144 set in the dialog")
        << 16384 << noSettings << none << true << QStringList{"min 3072", "max 6144", "ok"} << 3072
        << 6144;
    // Max is typed first, so when 2048 goes into the minimum the maximum already stands at 8000.
    QTest::newRow("per-server value 8000 set in the dialog")
        << 16384 << noSettings << none << true << QStringList{"max 8000", "min 2048", "ok"} << 2048
        << 8000;
    // No override at all: the server's recommendation is the maximum and 512 the minimum.
    QTest::newRow("recommendation only")
        << 16384 << noSettings << none << true << noDialog << 512 << kRecommendedMb;
    QTest::newRow("back to the recommendation with the button")
        << 16384 << noSettings << R"({"survival":{"ram_mb":8000,"min_ram_mb":6144}})" << true
        << QStringList{"recommended", "ok"} << kRecommendedMb << kRecommendedMb;
    QTest::newRow("override in config.json, only ram_mb")
        << 16384 << R"({"min_ram_mb":1024})"
        << R"({"survival":{"ram_mb":3072}})" << true << noDialog << 1024 << 3072;
    QTest::newRow("override in config.json, both values")
        << 16384 << noSettings << R"({"survival":{"ram_mb":6144,"min_ram_mb":2048}})" << true
        << noDialog << 2048 << 6144;
    // Values that are not numbers fall back to what "recommendation only" gives.
    QTest::newRow("override in config.json, not numbers")
        << 16384 << noSettings << R"({"survival":{"ram_mb":"6144","min_ram_mb":true}})" << true
        << noDialog << 512 << kRecommendedMb;
    // The minimum is brought down to the maximum, 2048, and is not rejected.
    QTest::newRow("minimum above maximum in config.json")
        << 16384 << noSettings << R"({"survival":{"ram_mb":2048,"min_ram_mb":3072}})" << true
        << noDialog << 2048 << 2048;
    QTest::newRow("minimum above maximum in the dialog")
        << 16384 << noSettings << none << true
        << QStringList{"min 6144", "max 3072",
                       "ok",       "message Минимум RAM не может быть больше максимума.",
                       "min 1024", "ok"}
        << 1024 << 3072;
    // Typing 12000 on an 8192 MB machine shows the message, and the box holds 8192 when accepted.
    QTest::newRow("typed above the machine's memory")
        << 8192 << noSettings << none << true
        << QStringList{"max 12000",
                       "message Больше 8192 МБ указать нельзя: столько памяти у этого компьютера.",
                       "ok"}
        << 512 << 8192;
    QTest::newRow("above the machine's memory in config.json, in the dialog")
        << 8192 << noSettings << R"({"survival":{"ram_mb":12000}})" << true
        << QStringList{"message Сохранённое значение 12000 МБ больше памяти этого компьютера, в "
                       "поле оно уменьшено до 8192 МБ.",
                       "ok"}
        << 512 << 8192;
    // Clamped at launch even with the dialog never opened: both 12000 and 10000 become 8192.
    QTest::newRow("above the machine's memory in config.json, never opened")
        << 8192 << noSettings << R"({"survival":{"ram_mb":12000,"min_ram_mb":10000}})" << true
        << noDialog << 8192 << 8192;
    // With no row selected the dialog edits the global settings, and the server still starts with
    // the recommendation as -Xmx.
    QTest::newRow("no server selected: the defaults")
        << 16384 << noSettings << none << false << QStringList{"min 1536", "max 6144", "ok"} << 1536
        << kRecommendedMb;
}

void MemorySettingsTest::launchedMemory() {
    QFETCH(int, physicalMb);
    QFETCH(QString, settings);
    QFETCH(QString, overrides);
    QFETCH(bool, selected);
    QFETCH(QStringList, steps);
    QFETCH(int, xms);
    QFETCH(int, xmx);

    // Set before the launcher starts, as the machine's memory for every row.
    qputenv("ORV_TEST_PHYSICAL_MEMORY_MB", QByteArray::number(physicalMb));
    writeConfig(nlohmann::json::parse(settings.toStdString()),
                nlohmann::json::parse(overrides.toStdString()));
    useRecordingJava();
    startSignedIn();

    if (!steps.isEmpty()) {
        // Clearing the selection before the click makes the dialog edit the defaults, not the
        // server.
        if (!selected)
            serverList()->setCurrentRow(-1);
        runSettings(steps);
        if (selected) {
            // What was saved is what the game gets.
            const nlohmann::json saved = savedOverride();
            // A missing key reads as 0 and fails the comparison, so both values must have been
            // saved.
            QCOMPARE(saved.value("ram_mb", 0), xmx);
            QCOMPARE(saved.value("min_ram_mb", 0), xms);
        } else {
            QVERIFY(savedOverride().is_null());
            QCOMPARE(orv::core::Config::instance().settings.min_ram_mb, 1536);
            QCOMPARE(orv::core::Config::instance().settings.default_ram_mb, 6144);
        }
        // Play acts on the selected row, which the "no server selected" row cleared.
        serverList()->setCurrentRow(0);
    }

    int launchedXms = 0;
    int launchedXmx = 0;
    playAndReadMemory(launchedXms, launchedXmx);
    QCOMPARE(launchedXms, xms);
    QCOMPARE(launchedXmx, xmx);
}

// After "Минимум" 8000 is saved, the dialog opens again with both boxes still ranging from 512 to
// the machine's memory, and both go down again.
void MemorySettingsTest::rangesAfterMinimum8000() {
    qputenv("ORV_TEST_PHYSICAL_MEMORY_MB", "16384");
    writeConfig(nlohmann::json::object(), nullptr);
    useRecordingJava();
    startSignedIn();

    // The maximum goes up first so that a minimum of 8000 fits under it.
    runSettings({"max 12000", "min 8000", "ok"});
    QList<QPair<int, int>> ranges;
    QList<int> values;
    // The ranges are read before anything is typed in this second dialog.
    runSettings({"inspect", "min 512", "max 768", "ok"}, [&](QDialog* dialog) {
        for (const char* name : {"minRamSpin", "maxRamSpin"}) {
            auto* spin = find<QSpinBox>(dialog, name);
            ranges << qMakePair(spin->minimum(), spin->maximum());
            values << spin->value();
        }
    });
    // Neither box's range narrows to the other's saved value, which is what lets both go down to
    // 512 and 768.
    QCOMPARE(ranges, (QList<QPair<int, int>>{{512, 16384}, {512, 16384}}));
    QCOMPARE(values, (QList<int>{8000, 12000}));

    int launchedXms = 0;
    int launchedXmx = 0;
    playAndReadMemory(launchedXms, launchedXmx);
    QCOMPARE(launchedXms, 512);
    QCOMPARE(launchedXmx, 768);
}

// The groups of optional files show in the settings, from the published manifest before the
// first install and from the installed one after it; a ticked group is installed at the next
// Play and an unticked one removed.
void MemorySettingsTest::optionalGroupsFromSettings() {
    orv::models::LaunchConfig launch;
    launch.main_class = "orv.test.Game";
    launch.classpath = {"libraries/game.jar"};
    // The two extra entries carry a third field that names their group: "shaders" and "minimap".
    m_api->servePack({{"libraries/game.jar", std::string(3000, 'j')},
                      {"shaderpacks/soft.zip", "soft shaders", "shaders"},
                      {"mods/minimap.jar", "minimap", "minimap"}},
                     17, launch);
    writeConfig(nlohmann::json::object(), nullptr);
    useRecordingJava();
    startSignedIn();
    serverList()->setCurrentRow(0);
    const fs::path instance = orv::platform::Paths::instanceDir(kServerId);

    // Ticks the named groups (unticks the others) once the dialog lists `offered`.
    const auto chooseGroups = [&](const QStringList& offered, const QStringList& ticked) {
        runSettings({"inspect", "ok"}, [&](QDialog* dialog) {
            // Waits because the check boxes may be filled in after the dialog opens.
            QTRY_COMPARE_WITH_TIMEOUT(dialog->findChildren<QCheckBox*>("optionalGroupCheck").size(),
                                      offered.size(), kStepLimitMs);
            QStringList shown;
            for (QCheckBox* check : dialog->findChildren<QCheckBox*>("optionalGroupCheck")) {
                shown << check->text();
                // Boxes named in `ticked` are set on and the rest off, whatever state they were
                // in.
                check->setChecked(ticked.contains(check->text()));
            }
            QCOMPARE(shown, offered);
        });
    };

    chooseGroups({"minimap", "shaders"}, {"shaders"});
    // Only the ticked group is kept in the server's saved override.
    QCOMPARE(savedOverride().value("optional_groups", nlohmann::json()).dump(),
             std::string(R"(["shaders"])"));
    int xms = 0;
    int xmx = 0;
    playAndReadMemory(xms, xmx);
    QCOMPARE(orv::test::readText(instance / "shaderpacks/soft.zip"), std::string("soft shaders"));
    QVERIFY(!fs::exists(instance / "mods/minimap.jar"));
    // The unticked group's file was never even requested from the API.
    QCOMPARE(m_api->fileRequests("mods/minimap.jar"), 0);

    // Installed now: the local manifest still offers the group that is off.
    QFile::remove(m_argumentsFile);
    // The arguments file of the first run was deleted just above, so this run's wait sees only a
    // new file; "shaders" was on before and must now be removed.
    chooseGroups({"minimap", "shaders"}, {"minimap"});
    playAndReadMemory(xms, xmx);
    QVERIFY(!fs::exists(instance / "shaderpacks/soft.zip"));
    QCOMPARE(orv::test::readText(instance / "mods/minimap.jar"), std::string("minimap"));
}

ORV_TEST_MAIN(MemorySettingsTest)
#include "tst_memorysettings.moc"
