/*
 * Runs the demo-config script under python3 on a config.json in a temporary folder and reads the
 * result back with the launcher's own Config. The tests check that a new file gets the API
 * address, that a second run changes only that address and keeps the saved settings, and that an
 * unreadable file is set aside.
 */
#include "core/Config.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

using orv::core::Config;
using orv::test::readText;
using orv::test::writeText;
namespace fs = std::filesystem;

// What `scripts/demo` does to the demo's config.json before every run: only the API's address
// changes, so the settings a player saved in the launcher are there at the next run.
class DemoConfigTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    fs::path file() const { return fs::path(m_dir.path().toStdString()) / "config.json"; }

    // Runs the script; its exit code.
    int point(const std::string& baseUrl) {
        QProcess script;
        script.start(QStringLiteral("python3"),
                     {QStringLiteral(ORV_SOURCE_DIR "/scripts/demo-config.py"),
                      QString::fromStdString(file().string()), QString::fromStdString(baseUrl)});
        // Twenty seconds at most; -1 stands for a run that did not finish in time.
        if (!script.waitForFinished(20000))
            return -1;
        return script.exitCode();
    }

    // The file as the launcher reads it.
    Config loaded() {
        Config config;
        // On failure the default Config comes back, so the comparisons that follow report which
        // values differ.
        if (!config.loadFromFile(file()))
            qWarning("the launcher cannot read %s", file().c_str());
        return config;
    }

private slots:
    void cleanup() {
        // Empties the folder after each test, so every test starts without a config.json.
        fs::remove_all(m_dir.path().toStdString());
        fs::create_directories(m_dir.path().toStdString());
    }

    void newFilePointsAtTheApi() {
        QCOMPARE(point("http://127.0.0.1:4000"), 0);
        const Config config = loaded();
        QCOMPARE(config.endpoints.base_url, std::string("http://127.0.0.1:4000"));
        QVERIFY(config.settings.check_launcher_updates);
    }

    void savedSettingsStay() {
        QCOMPARE(point("http://127.0.0.1:4000"), 0);
        Config saved = loaded();
        saved.settings.default_ram_mb = 6144;
        saved.settings.show_game_console = true;
        saved.server_overrides = {{"survival", {{"ram_mb", 3072}}}};
        // The settings are written by the launcher's own save before the second run, as a player's
        // changes would be.
        QVERIFY(saved.save(file()));

        QCOMPARE(point("http://127.0.0.1:5000"), 0);
        const Config next = loaded();
        QCOMPARE(next.endpoints.base_url, std::string("http://127.0.0.1:5000"));
        QCOMPARE(next.settings.default_ram_mb, 6144);
        QVERIFY(next.settings.show_game_console);
        QCOMPARE(next.server_overrides["survival"]["ram_mb"].get<int>(), 3072);
        // No temporary file is left beside the config once the script has run.
        QVERIFY(!fs::exists(file().string() + ".tmp"));
    }

    void unreadableFileIsKeptAside() {
        writeText(file(), "{ half a file");
        QCOMPARE(point("http://127.0.0.1:4000"), 0);
        // The broken text is kept byte for byte beside the file, and a config the launcher can
        // read takes its place.
        QCOMPARE(readText(file().string() + ".unreadable"), std::string("{ half a file"));
        QCOMPARE(loaded().endpoints.base_url, std::string("http://127.0.0.1:4000"));
    }
};

ORV_TEST_MAIN(DemoConfigTest)
#include "tst_democonfig.moc"
