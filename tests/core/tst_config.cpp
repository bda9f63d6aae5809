#include "BuildInfo.h"
#include "core/Config.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

using nlohmann::json;
using orv::core::Config;
using orv::test::LogCapture;
namespace fs = std::filesystem;
using orv::test::readText;
using orv::test::writeText;

namespace {

json documentOf(const Config& config) {
    return json::parse(config.toJsonText());
}

// Indented text, so a failed comparison shows both documents readably.
QString pretty(const json& value) {
    return QString::fromStdString(value.dump(2));
}

std::string embeddedConfigText() {
    QFile resource(QStringLiteral(":/config/config.json"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return resource.readAll().toStdString();
}

} // namespace

class ConfigTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    fs::path file(const char* name) const { return fs::path(m_dir.path().toStdString()) / name; }

private slots:
    void loadFromFile_data();
    void loadFromFile();
    void missingFileIsToldAndKeepsValues();
    void folderInsteadOfFileFails();
    void connectionSettings_data();
    void connectionSettings();
    void language_data();
    void language();
    void withoutCredentials_data();
    void withoutCredentials();
    void loadFromString();
    void embeddedResourceDiffersFromDefaultsOnlyAsIntended();
    void savedTextIsExact();
    void savedTextIsCanonical();
    void saveFailures();
    void saveKeepsTheFilesPermissions();
    void roundTrip();
    void ramForServer_data();
    void ramForServer();
    void memoryForServer_data();
    void memoryForServer();
    void setMemoryForServerKeepsTheRestAndLoadsBack_data();
    void setMemoryForServerKeepsTheRestAndLoadsBack();
    void javaSettingsForServer_data();
    void javaSettingsForServer();
    void enabledGroupsForServer_data();
    void enabledGroupsForServer();
    void setEnabledGroupsKeepsTheRestAndLoadsBack();
};

// Each row loads `text` into a default Config and expects the saved document to equal the
// default one merge-patched with `changes`: whatever the row does not name must stay untouched.
void ConfigTest::loadFromFile_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("changes");

    QTest::newRow("empty object") << "{}" << true << "{}";
    QTest::newRow("empty array") << "[]" << true << "{}";
    QTest::newRow("scalar root") << "42" << true << "{}";
    QTest::newRow("endpoints without launcher_check")
        << R"({"endpoints":{"base_url":"https://x.example","health":"/h/"}})" << true
        << R"({"endpoints":{"base_url":"https://x.example","health":"/h/"}})";
    QTest::newRow("endpoints not an object is ignored") << R"({"endpoints":[1,2]})" << true << "{}";
    QTest::newRow("settings not an object is ignored") << R"({"settings":"x"})" << true << "{}";
    QTest::newRow("fraction truncated")
        << R"({"settings":{"default_ram_mb":3072.9,"min_ram_mb":-1.7}})" << true
        << R"({"settings":{"default_ram_mb":3072,"min_ram_mb":-1}})";
    QTest::newRow("booleans as integers")
        << R"({"settings":{"max_concurrent_downloads":true,"min_ram_mb":false}})" << true
        << R"({"settings":{"max_concurrent_downloads":1,"min_ram_mb":0}})";
    QTest::newRow("check_launcher_updates false")
        << R"({"settings":{"check_launcher_updates":false}})" << true
        << R"({"settings":{"check_launcher_updates":false}})";
    QTest::newRow("show_game_console true") << R"({"settings":{"show_game_console":true}})" << true
                                            << R"({"settings":{"show_game_console":true}})";
    QTest::newRow("string show_game_console")
        << R"({"settings":{"show_game_console":"yes"}})" << false << "{}";
    QTest::newRow("non-string endpoint keeps earlier keys")
        << R"({"endpoints":{"base_url":"https://a.example","auth_me":5,"health":"/h/"}})" << false
        << R"({"endpoints":{"base_url":"https://a.example"}})";
    QTest::newRow("string boolean after a number")
        << R"({"settings":{"max_concurrent_downloads":8,"check_launcher_updates":"yes"}})" << false
        << R"({"settings":{"max_concurrent_downloads":8}})";
    QTest::newRow("string RAM") << R"({"settings":{"default_ram_mb":"4096"}})" << false << "{}";
    QTest::newRow("RAM beyond int32") << R"({"settings":{"max_ram_mb":1e12}})" << false << "{}";
    QTest::newRow("failure in settings keeps endpoints")
        << R"({"endpoints":{"base_url":"https://b.example"},"settings":{"min_ram_mb":"x"},
               "server_overrides":{"alpha":{"ram_mb":1}}})"
        << false << R"({"endpoints":{"base_url":"https://b.example"}})";
    QTest::newRow("distributions empty object empties the list")
        << R"({"java_distributions":{}})" << true
        << R"({"java_distributions":{"distributions":[]}})";
    QTest::newRow("distributions as array fails")
        << R"({"java_distributions":[]})" << false << "{}";
    QTest::newRow("distributions member not an array")
        << R"({"java_distributions":{"distributions":{}}})" << false << "{}";
    QTest::newRow("distribution element not an object")
        << R"({"java_distributions":{"distributions":[1]}})" << false << "{}";
    QTest::newRow("distribution wrong field type")
        << R"({"java_distributions":{"distributions":[{"id":"a"},{"java_version":"21"}]}})" << false
        << "{}";
    QTest::newRow("distribution keys default")
        << R"({"java_distributions":{"distributions":[{"id":"a","java_version":17.9}]}})" << true
        << R"({"java_distributions":{"distributions":[{"id":"a","os":"","arch":"",
               "java_version":17,"url":"","sha256":"","archive_type":"","binary_path":""}]}})";
    QTest::newRow("server_overrides of any type")
        << R"({"server_overrides":[1,"a"]})" << true << R"({"server_overrides":[1,"a"]})";
    QTest::newRow("malformed JSON") << "{" << false << "{}";
    QTest::newRow("comments are not JSON") << "{ // note\n}" << false << "{}";
    QTest::newRow("empty file") << "" << false << "{}";
    // A document this deep would overflow the stack once parsed: it is refused whole.
    QTest::newRow("server_overrides 100,000 levels deep")
        << QString(R"({"settings":{"min_ram_mb":1024},"server_overrides":{"a":)") +
               QString(100000, '[') + QString(100000, ']') + "}}"
        << false << "{}";
    QTest::newRow("64 levels are fine")
        << QString(R"({"server_overrides":)") + QString(63, '[') + QString(63, ']') + "}" << true
        << QString(R"({"server_overrides":)") + QString(63, '[') + QString(63, ']') + "}";
}

void ConfigTest::loadFromFile() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, changes);

    const fs::path path = file("load.json");
    writeText(path, text.toStdString());
    Config config;
    json expected = documentOf(config);
    expected.merge_patch(json::parse(changes.toStdString()));

    LogCapture log;
    QCOMPARE(config.loadFromFile(path), ok);
    QCOMPARE(pretty(documentOf(config)), pretty(expected));
    if (ok) {
        QVERIFY2(log.contains(spdlog::level::info, "Config loaded from " + path.string()),
                 log.dump().c_str());
    } else {
        QVERIFY2(log.containsFragment(spdlog::level::err, "Failed to parse config: "),
                 log.dump().c_str());
        QVERIFY(log.messages(spdlog::level::info).empty());
    }
}

void ConfigTest::missingFileIsToldAndKeepsValues() {
    Config config;
    const json before = documentOf(config);
    const fs::path path = file("absent.json");
    LogCapture log;
    QVERIFY(!config.loadFromFile(path));
    // Expected on every fresh install: no warning.
    QVERIFY(log.contains(spdlog::level::info,
                         "Config file not found at " + path.string() + ", using defaults"));
    QVERIFY2(log.messages(spdlog::level::warn).empty(), log.dump().c_str());
    QCOMPARE(pretty(documentOf(config)), pretty(before));
}

void ConfigTest::folderInsteadOfFileFails() {
    const fs::path path = file("folder.json");
    fs::create_directories(path);
    Config config;
    LogCapture log;
    QVERIFY(!config.loadFromFile(path));
    QVERIFY(log.containsFragment(spdlog::level::err, "Failed to parse config: "));
}

// The proxy and HTTP/2 settings. A wrong type or an unusable proxy never fails the load: it is
// logged and the value stays what it was (the default here), an unusable proxy becoming "system".
void ConfigTest::connectionSettings_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<bool>("http2");
    QTest::addColumn<QString>("warning"); // the one warning expected, or none when empty

    QTest::newRow("absent") << "{}"
                            << "system" << true << "";
    QTest::newRow("no proxy") << R"({"proxy":""})"
                              << "" << true << "";
    QTest::newRow("system") << R"({"proxy":"system"})"
                            << "system" << true << "";
    QTest::newRow("HTTP/2 off") << R"({"http2":false})"
                                << "system" << false << "";
    for (const char* url : {"http://proxy.example:3128", "https://proxy.example",
                            "socks4://10.0.0.1:1080", "socks4a://proxy.example:1080",
                            "socks5://[::1]:1080", "socks5h://user:secret@proxy.example:1080/"}) {
        QTest::newRow(url) << QString(R"({"proxy":"%1"})").arg(url) << url << true << "";
    }
    QTest::newRow("proxy a number")
        << R"({"proxy":3128,"http2":false})"
        << "system" << false << "Config setting proxy ignored: not a string (number)";
    QTest::newRow("proxy null") << R"({"proxy":null})"
                                << "system" << true
                                << "Config setting proxy ignored: not a string (null)";
    QTest::newRow("http2 a string")
        << R"({"proxy":"","http2":"no"})"
        << "" << true << "Config setting http2 ignored: not a boolean (string)";
    QTest::newRow("http2 a number")
        << R"({"http2":0})"
        << "system" << true << "Config setting http2 ignored: not a boolean (number)";
    const char* refused = R"(Config setting proxy "%1" is not "", "system" nor a proxy URL; )"
                          "using the system proxy settings";
    QTest::newRow("no scheme") << R"({"proxy":"proxy.example:3128"})"
                               << "system" << true << QString(refused).arg("proxy.example:3128");
    QTest::newRow("ftp") << R"({"proxy":"ftp://proxy.example:21"})"
                         << "system" << true << QString(refused).arg("ftp://proxy.example:21");
    QTest::newRow("no host") << R"({"proxy":"http://"})"
                             << "system" << true << QString(refused).arg("http://");
    QTest::newRow("capitalised mode") << R"({"proxy":"System","http2":false})"
                                      << "system" << false << QString(refused).arg("System");
    QTest::newRow("refused with credentials")
        << R"({"proxy":"ftp://user:secret@proxy.example:21"})"
        << "system" << true << QString(refused).arg("ftp://***@proxy.example:21");
}

void ConfigTest::connectionSettings() {
    QFETCH(QString, settings);
    QFETCH(QString, proxy);
    QFETCH(bool, http2);
    QFETCH(QString, warning);

    const fs::path path = file("connection.json");
    writeText(path, R"({"settings":)" + settings.toStdString() + "}");
    Config config;
    LogCapture log;
    QVERIFY2(config.loadFromFile(path), log.dump().c_str());
    QCOMPARE(config.connectionSettings(),
             (orv::network::ConnectionSettings{proxy.toStdString(), http2}));
    const auto warnings = log.messages(spdlog::level::warn);
    if (warning.isEmpty()) {
        QVERIFY2(warnings.empty(), log.dump().c_str());
    } else {
        QCOMPARE(warnings.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(warnings.front()), warning);
    }
    QVERIFY2(log.dump().find("secret") == std::string::npos, log.dump().c_str());
}

// The language the texts are shown in: "system", "ru" or "en". Anything else is logged and
// follows the system, so a typo never leaves the player with no language.
void ConfigTest::language_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("warning"); // the one warning expected, or none when empty

    QTest::newRow("absent") << "{}"
                            << "system"
                            << "";
    QTest::newRow("system") << R"({"language":"system"})"
                            << "system"
                            << "";
    QTest::newRow("Russian") << R"({"language":"ru"})"
                             << "ru"
                             << "";
    QTest::newRow("English") << R"({"language":"en"})"
                             << "en"
                             << "";
    const char* unknown = R"(Config setting language "%1" is not "system", "ru" nor "en"; )"
                          "following the system locale";
    QTest::newRow("unknown") << R"({"language":"de"})"
                             << "system" << QString(unknown).arg("de");
    QTest::newRow("locale name") << R"({"language":"ru_RU"})"
                                 << "system" << QString(unknown).arg("ru_RU");
    QTest::newRow("not a string") << R"({"language":1})"
                                  << "system"
                                  << "Config setting language ignored: not a string (number)";
}

void ConfigTest::language() {
    QFETCH(QString, settings);
    QFETCH(QString, language);
    QFETCH(QString, warning);

    const fs::path path = file("language.json");
    writeText(path, R"({"settings":)" + settings.toStdString() + "}");
    Config config;
    LogCapture log;
    QVERIFY2(config.loadFromFile(path), log.dump().c_str());
    QCOMPARE(QString::fromStdString(config.settings.language), language);
    const auto warnings = log.messages(spdlog::level::warn);
    if (warning.isEmpty()) {
        QVERIFY2(warnings.empty(), log.dump().c_str());
    } else {
        QCOMPARE(warnings.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(warnings.front()), warning);
    }

    // What was chosen is what the next start reads.
    config.settings.language = "en";
    QVERIFY(config.save(path));
    Config reloaded;
    QVERIFY(reloaded.loadFromFile(path));
    QCOMPARE(reloaded.settings.language, std::string("en"));
}

void ConfigTest::withoutCredentials_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "http://proxy.example:3128"
                           << "http://proxy.example:3128";
    QTest::newRow("user and password") << "socks5h://user:p%40ss@proxy.example:1080"
                                       << "socks5h://***@proxy.example:1080";
    QTest::newRow("user only") << "http://user@proxy.example"
                               << "http://***@proxy.example";
    QTest::newRow("@ in a password, unescaped") << "http://user:p@ss@proxy.example/"
                                                << "http://***@proxy.example/";
    QTest::newRow("@ after the host is not a credential") << "http://proxy.example/a@b?c@d"
                                                          << "http://proxy.example/a@b?c@d";
    QTest::newRow("no scheme") << "user:pw@proxy.example:3128"
                               << "***@proxy.example:3128";
    QTest::newRow("empty") << ""
                           << "";
}

void ConfigTest::withoutCredentials() {
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(Config::withoutCredentials(url.toStdString())), expected);
}

void ConfigTest::loadFromString() {
    Config config;
    LogCapture log;
    const std::string good = R"({"endpoints":{"base_url":"https://s.example"}})";
    QVERIFY(config.loadFromString(good.data(), good.size()));
    QCOMPARE(config.endpoints.base_url, std::string("https://s.example"));
    QVERIFY(log.contains(spdlog::level::info, "Config loaded from embedded resource"));

    const std::string bad = R"({"endpoints":)";
    QVERIFY(!config.loadFromString(bad.data(), bad.size()));
    QVERIFY(log.containsFragment(spdlog::level::err, "Failed to parse embedded config: "));
}

// The shipped config.json must say what the built-in defaults say, apart from three deliberate
// differences: no launcher_check, the distributions ordered 1, 2, 4, 5, 3 and an empty
// server_overrides object.
void ConfigTest::embeddedResourceDiffersFromDefaultsOnlyAsIntended() {
    const std::string text = embeddedConfigText();
    QVERIFY(!text.empty());
    const json embedded = json::parse(text);
    QVERIFY(!embedded.at("endpoints").contains("launcher_check"));
    QCOMPARE(embedded.at("endpoints").size(), size_t(9));
    QCOMPARE(embedded.at("settings").size(), size_t(5));

    Config config;
    QVERIFY(config.loadFromString(text.data(), text.size()));

    Config defaults;
    const auto& d = defaults.java_distributions;
    defaults.java_distributions = {d[0], d[1], d[3], d[4], d[2]};
    defaults.server_overrides = json::object();
    QCOMPARE(pretty(documentOf(config)), pretty(documentOf(defaults)));
    QCOMPARE(config.endpoints.launcher_check, std::string("/api/launcher/check"));
}

void ConfigTest::savedTextIsExact() {
    Config config;
    config.endpoints.base_url = "https://orv.example";
    config.settings.launcher_version = "9.9.9";
    config.java_distributions = {
        {"t", "linux", "x64", 21, "https://j.example/a.tar.gz", "ab", "tar.gz", "jre/bin/java"}};
    const fs::path path = file("exact.json");
    LogCapture log;
    QVERIFY(config.save(path));
    QVERIFY(log.contains(spdlog::level::info, "Config saved to " + path.string()));

    const std::string expected = R"({
  "endpoints": {
    "auth_login": "/api/auth/login",
    "auth_logout": "/api/auth/logout",
    "auth_me": "/api/auth/me",
    "auth_refresh": "/api/auth/refresh",
    "base_url": "https://orv.example",
    "health": "/api/health/",
    "launcher_check": "/api/launcher/check",
    "launcher_latest": "/api/launcher/latest",
    "server_access": "/api/servers/{id}/access",
    "server_list": "/api/servers/"
  },
  "java_distributions": {
    "distributions": [
      {
        "arch": "x64",
        "archive_type": "tar.gz",
        "binary_path": "jre/bin/java",
        "id": "t",
        "java_version": 21,
        "os": "linux",
        "sha256": "ab",
        "url": "https://j.example/a.tar.gz"
      }
    ]
  },
  "server_overrides": null,
  "settings": {
    "check_launcher_updates": true,
    "default_ram_mb": 4096,
    "http2": true,
    "language": "system",
    "max_concurrent_downloads": 4,
    "max_ram_mb": 16384,
    "min_ram_mb": 512,
    "proxy": "system",
    "show_game_console": false
  }
})";
    QCOMPARE(readText(path), expected);

    config.server_overrides = json::object();
    QVERIFY(config.save(path));
    QVERIFY(readText(path).find("\"server_overrides\": {}") != std::string::npos);
}

void ConfigTest::savedTextIsCanonical() {
    Config config;
    config.server_overrides = json::parse(R"({"сервер":{"ram_mb":2048,"a":[1,{"z":1,"b":2}]}})");
    const fs::path path = file("canonical.json");
    QVERIFY(config.save(path));
    const std::string text = readText(path);
    QCOMPARE(text, json::parse(text).dump(2)); // sorted keys and 2-space indent at every level
    QVERIFY(text.back() == '}');
    QVERIFY(text.find("\"сервер\"") != std::string::npos); // raw UTF-8, not \u escapes
    QVERIFY(text.find("launcher_version") == std::string::npos);
}

void ConfigTest::saveFailures() {
    Config config;
    LogCapture log;

    const fs::path noFolder = file("missing-folder/config.json");
    QVERIFY(!config.save(noFolder));
    QVERIFY(!fs::exists(noFolder.parent_path()));
    QVERIFY(log.containsFragment(spdlog::level::err, "Failed to save config: "));

    // A folder standing at the target: the rename fails and no temporary file is left behind.
    const fs::path blocked = file("blocked");
    fs::create_directories(blocked / "inside");
    const auto entriesBefore =
        std::distance(fs::directory_iterator(m_dir.path().toStdString()), fs::directory_iterator());
    QVERIFY(!config.save(blocked));
    QCOMPARE(
        std::distance(fs::directory_iterator(m_dir.path().toStdString()), fs::directory_iterator()),
        entriesBefore);

    // Text that is not UTF-8 cannot be serialised; the previous file stays as it was.
    const fs::path previous = file("previous.json");
    QVERIFY(config.save(previous));
    const std::string before = readText(previous);
    config.endpoints.base_url = "https://\xff.example";
    log.clear();
    QVERIFY(!config.save(previous));
    QVERIFY(log.containsFragment(spdlog::level::err, "Failed to save config: "));
    QCOMPARE(readText(previous), before);
}

void ConfigTest::saveKeepsTheFilesPermissions() {
    Config config;
    const fs::path path = file("private.json");
    QVERIFY(config.save(path));
    QCOMPARE(fs::status(path).permissions(), fs::perms(0644));

    fs::permissions(path, fs::perms(0600));
    QVERIFY(config.save(path));
    QCOMPARE(fs::status(path).permissions(), fs::perms(0600)); // the owner's choice survives
}

void ConfigTest::roundTrip() {
    Config original;
    original.endpoints = {"https://r.example", "/l",   "/r",   "/m",   "/s/",
                          "/s/{id}/a",         "/lat", "/chk", "/out", "/hp/"};
    original.settings = {2,     3000,   1000, 8000, false, true, "socks5h://u:p@proxy.example:1080",
                         false, "7.7.7"};
    original.java_distributions.resize(2);
    original.java_distributions[1].id = "Ява";
    original.server_overrides = json::parse(R"({"alpha":{"ram_mb":6144}})");
    const fs::path path = file("round.json");
    QVERIFY(original.save(path));

    Config loaded;
    QVERIFY(loaded.loadFromFile(path));
    QCOMPARE(loaded.toJsonText(), original.toJsonText());
    QCOMPARE(loaded.settings.launcher_version, std::string(orv::kVersion));
    QCOMPARE(loaded.java_distributions, original.java_distributions);
    QVERIFY(loaded.settings.show_game_console);
    QVERIFY(!Config().settings.show_game_console);
    QCOMPARE(loaded.connectionSettings(),
             (orv::network::ConnectionSettings{"socks5h://u:p@proxy.example:1080", false}));
}

void ConfigTest::ramForServer_data() {
    QTest::addColumn<QString>("overrides");
    QTest::addColumn<int>("recommended");
    QTest::addColumn<int>("expected");

    QTest::newRow("no overrides, no recommendation") << "null" << 0 << 4096;
    QTest::newRow("negative recommendation") << "null" << -5 << 4096;
    QTest::newRow("recommendation") << "null" << 8192 << 8192;
    QTest::newRow("override wins") << R"({"alpha":{"ram_mb":6144}})" << 8192 << 6144;
    QTest::newRow("override without ram_mb") << R"({"alpha":{}})" << 8192 << 8192;
    QTest::newRow("override of another server") << R"({"beta":{"ram_mb":6144}})" << 0 << 4096;
    QTest::newRow("override not an object") << R"({"alpha":6144})" << 2048 << 2048;
    QTest::newRow("overrides not an object") << R"([{"alpha":{"ram_mb":6144}}])" << 0 << 4096;
    QTest::newRow("fraction truncated") << R"({"alpha":{"ram_mb":6144.7}})" << 0 << 6144;
    QTest::newRow("not clamped to the range") << R"({"alpha":{"ram_mb":100}})" << 0 << 100;
    QTest::newRow("string counts as absent") << R"({"alpha":{"ram_mb":"6144"}})" << 3000 << 3000;
    QTest::newRow("null counts as absent") << R"({"alpha":{"ram_mb":null}})" << 0 << 4096;
    QTest::newRow("beyond int32 counts as absent") << R"({"alpha":{"ram_mb":1e12}})" << 0 << 4096;
}

void ConfigTest::ramForServer() {
    QFETCH(QString, overrides);
    QFETCH(int, recommended);
    QFETCH(int, expected);

    Config config;
    config.server_overrides = json::parse(overrides.toStdString());
    QCOMPARE(config.ramForServer("alpha", recommended), expected);
}

// The settings are min_ram_mb 1024 and default_ram_mb 4096 in every row.
void ConfigTest::memoryForServer_data() {
    QTest::addColumn<QString>("overrides");
    QTest::addColumn<int>("recommended");
    QTest::addColumn<int>("minMb");
    QTest::addColumn<int>("maxMb");

    QTest::newRow("override both")
        << R"({"alpha":{"ram_mb":6144,"min_ram_mb":3072}})" << 4096 << 3072 << 6144;
    QTest::newRow("only ram_mb, as older files have")
        << R"({"alpha":{"ram_mb":8000}})" << 4096 << 1024 << 8000;
    QTest::newRow("only min_ram_mb") << R"({"alpha":{"min_ram_mb":2048}})" << 6144 << 2048 << 6144;
    QTest::newRow("only the recommendation") << "null" << 6144 << 1024 << 6144;
    QTest::newRow("nothing at all") << "null" << 0 << 1024 << 4096;
    QTest::newRow("override of another server")
        << R"({"beta":{"ram_mb":6144,"min_ram_mb":3072}})" << 0 << 1024 << 4096;
    QTest::newRow("minimum above maximum is lowered to it")
        << R"({"alpha":{"ram_mb":2048,"min_ram_mb":3072}})" << 0 << 2048 << 2048;
    QTest::newRow("default minimum above the override")
        << R"({"alpha":{"ram_mb":768}})" << 4096 << 768 << 768;
    QTest::newRow("default minimum above the recommendation") << "null" << 800 << 800 << 800;
    QTest::newRow("strings count as absent")
        << R"({"alpha":{"ram_mb":"6144","min_ram_mb":"3072"}})" << 2048 << 1024 << 2048;
    QTest::newRow("booleans count as absent")
        << R"({"alpha":{"ram_mb":true,"min_ram_mb":false}})" << 2048 << 1024 << 2048;
    QTest::newRow("objects and nulls count as absent")
        << R"({"alpha":{"ram_mb":{},"min_ram_mb":null}})" << 0 << 1024 << 4096;
    QTest::newRow("zero and negative count as absent")
        << R"({"alpha":{"ram_mb":0,"min_ram_mb":-512}})" << 3000 << 1024 << 3000;
    QTest::newRow("beyond int32 counts as absent")
        << R"({"alpha":{"ram_mb":1e12,"min_ram_mb":1e12}})" << 0 << 1024 << 4096;
    QTest::newRow("fractions truncated")
        << R"({"alpha":{"ram_mb":6144.9,"min_ram_mb":2048.5}})" << 0 << 2048 << 6144;
}

void ConfigTest::memoryForServer() {
    QFETCH(QString, overrides);
    QFETCH(int, recommended);
    QFETCH(int, minMb);
    QFETCH(int, maxMb);

    Config config;
    config.settings.min_ram_mb = 1024;
    config.settings.default_ram_mb = 4096;
    config.server_overrides = json::parse(overrides.toStdString());
    const Config::Memory memory = config.memoryForServer("alpha", recommended);
    QCOMPARE(memory.minMb, minMb);
    QCOMPARE(memory.maxMb, maxMb);
    QCOMPARE(config.ramForServer("alpha", recommended), maxMb);
}

void ConfigTest::setMemoryForServerKeepsTheRestAndLoadsBack_data() {
    QTest::addColumn<QString>("overrides");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none yet") << "null"
                              << R"({"alpha":{"min_ram_mb":2048,"ram_mb":6144}})";
    QTest::newRow("other keys and servers kept")
        << R"({"alpha":{"ram_mb":1024,"note":"x"},"beta":{"ram_mb":3072}})"
        << R"({"alpha":{"min_ram_mb":2048,"note":"x","ram_mb":6144},"beta":{"ram_mb":3072}})";
    QTest::newRow("override that is not an object")
        << R"({"alpha":"big"})"
        << R"({"alpha":{"min_ram_mb":2048,"ram_mb":6144}})";
}

void ConfigTest::setMemoryForServerKeepsTheRestAndLoadsBack() {
    QFETCH(QString, overrides);
    QFETCH(QString, expected);

    Config config;
    config.server_overrides = json::parse(overrides.toStdString());
    config.setMemoryForServer("alpha", {2048, 6144});
    QCOMPARE(pretty(config.server_overrides), pretty(json::parse(expected.toStdString())));

    const fs::path saved = file("memory.json");
    QVERIFY(config.save(saved));
    Config loaded;
    QVERIFY(loaded.loadFromFile(saved));
    QCOMPARE(loaded.memoryForServer("alpha", 8192), (Config::Memory{2048, 6144}));
}

// The server's Java path and JVM arguments are stored as typed, beside its other keys; clearing
// one removes only that key.
void ConfigTest::javaSettingsForServer_data() {
    QTest::addColumn<QString>("overrides");
    QTest::addColumn<QString>("javaPath");
    QTest::addColumn<QString>("jvmArgs");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none yet") << "null"
                              << "/opt/jdk-17/bin/java"
                              << "-XX:+UseG1GC '-Dnote=a b'"
                              << R"({"alpha":{"java_path":"/opt/jdk-17/bin/java",
                                    "jvm_args":"-XX:+UseG1GC '-Dnote=a b'"}})";
    QTest::newRow("other keys and servers kept")
        << R"({"alpha":{"ram_mb":6144,"groups":["shaders"]},"beta":{"java_path":"/b"}})"
        << "/opt/Джава/bin/java"
        << ""
        << R"({"alpha":{"groups":["shaders"],"java_path":"/opt/Джава/bin/java","ram_mb":6144},
              "beta":{"java_path":"/b"}})";
    QTest::newRow("cleared fields go")
        << R"({"alpha":{"java_path":"/x","jvm_args":"-Da","ram_mb":6144}})"
        << ""
        << ""
        << R"({"alpha":{"ram_mb":6144}})";
    QTest::newRow("clearing nothing writes nothing") << "null"
                                                     << ""
                                                     << ""
                                                     << "null";
}

void ConfigTest::javaSettingsForServer() {
    QFETCH(QString, overrides);
    QFETCH(QString, javaPath);
    QFETCH(QString, jvmArgs);
    QFETCH(QString, expected);

    Config config;
    config.server_overrides = json::parse(overrides.toStdString());
    config.setJavaPathForServer("alpha", javaPath.toStdString());
    config.setJvmArgsForServer("alpha", jvmArgs.toStdString());
    QCOMPARE(pretty(config.server_overrides), pretty(json::parse(expected.toStdString())));

    const fs::path saved = file("java.json");
    QVERIFY(config.save(saved));
    Config loaded;
    QVERIFY(loaded.loadFromFile(saved));
    QCOMPARE(QString::fromStdString(loaded.javaPathForServer("alpha")), javaPath);
    QCOMPARE(QString::fromStdString(loaded.jvmArgsForServer("alpha")), jvmArgs);
    QCOMPARE(loaded.javaPathForServer("gamma"), std::string());
}

void ConfigTest::enabledGroupsForServer_data() {
    QTest::addColumn<QString>("overrides");
    QTest::addColumn<QStringList>("groups");
    QTest::newRow("no overrides") << "null" << QStringList();
    QTest::newRow("other server only") << R"({"beta":{"optional_groups":["x"]}})" << QStringList();
    QTest::newRow("groups") << R"({"alpha":{"optional_groups":["shaders","minimap"]}})"
                            << QStringList{"shaders", "minimap"};
    QTest::newRow("not an array") << R"({"alpha":{"optional_groups":"shaders"}})" << QStringList();
    QTest::newRow("non-strings skipped")
        << R"({"alpha":{"optional_groups":["shaders",1,null,{"a":1}]}})" << QStringList{"shaders"};
    QTest::newRow("override not an object") << R"({"alpha":["shaders"]})" << QStringList();
}

void ConfigTest::enabledGroupsForServer() {
    QFETCH(QString, overrides);
    QFETCH(QStringList, groups);
    Config config;
    config.server_overrides = json::parse(overrides.toStdString());
    QStringList found;
    for (const std::string& group : config.enabledGroupsForServer("alpha"))
        found << QString::fromStdString(group);
    QCOMPARE(found, groups);
}

void ConfigTest::setEnabledGroupsKeepsTheRestAndLoadsBack() {
    Config config;
    config.server_overrides = json::parse(R"({"alpha":{"ram_mb":1024,"optional_groups":"bad"},
                                              "beta":{"ram_mb":3072}})");
    config.setEnabledGroupsForServer("alpha", {"shaders", "minimap"});
    QCOMPARE(pretty(config.server_overrides),
             pretty(json::parse(R"({"alpha":{"optional_groups":["shaders","minimap"],"ram_mb":1024},
                                    "beta":{"ram_mb":3072}})")));

    const fs::path saved = file("groups.json");
    QVERIFY(config.save(saved));
    Config loaded;
    QVERIFY(loaded.loadFromFile(saved));
    QCOMPARE(loaded.enabledGroupsForServer("alpha"),
             (std::vector<std::string>{"shaders", "minimap"}));
    loaded.setEnabledGroupsForServer("alpha", {});
    QVERIFY(loaded.enabledGroupsForServer("alpha").empty());
    QVERIFY(!loaded.server_overrides["alpha"].contains("optional_groups"));
    QCOMPARE(loaded.memoryForServer("alpha", 0).maxMb, 1024);
}

ORV_TEST_MAIN(ConfigTest)
#include "tst_config.moc"
