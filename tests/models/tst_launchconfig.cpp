/*
 * Tests LaunchConfig's conversion to and from nlohmann::json. read parses a JSON text and, for a
 * valid section, writes the resulting struct back and compares it with the expected text; for an
 * invalid section it expects json::type_error. writesEveryKeyInOrder pins the exact text written
 * for a default config. roundTrip writes a filled config and reads it back into an equal one.
 */
#include "models/LaunchConfig.h"
#include "support/TestMain.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using orv::models::LaunchConfig;

class LaunchConfigTest : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void writesEveryKeyInOrder();
    void roundTrip();
};

// `expected` is what the parsed section writes back; empty when the parse must fail.
void LaunchConfigTest::read_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Every key is written even when the input lacks it, with empty strings, empty arrays and
    // false as defaults.
    const QString empty = R"({"asset_index":"","classpath":[],"game_args":[],"join_server":false,
                              "jvm_args":[],"main_class":"","natives_dir":""})";
    // An empty object is a valid section: all seven keys are optional when read.
    QTest::newRow("empty object") << "{}" << empty;
    QTest::newRow("unknown keys ignored") << R"({"extra":1,"main_class":"M"})"
                                          << R"({"asset_index":"","classpath":[],"game_args":[],
                                                 "join_server":false,"jvm_args":[],
                                                 "main_class":"M","natives_dir":""})";
    QTest::newRow("every key")
        << R"({"main_class":"M","jvm_args":["-Xss1M"],"game_args":["--a","${username}"],
               "classpath":["libraries/**/*.jar","client.jar"],"natives_dir":"natives",
               "asset_index":"17","join_server":true})"
        << R"({"asset_index":"17","classpath":["libraries/**/*.jar","client.jar"],
               "game_args":["--a","${username}"],"join_server":true,"jvm_args":["-Xss1M"],
               "main_class":"M","natives_dir":"natives"})";
    // An empty expected string marks a row that must throw; null is not accepted in place of a
    // string.
    QTest::newRow("null string") << R"({"main_class":null})"
                                 << "";
    // Numbers are not turned into strings, so an index must be given quoted.
    QTest::newRow("number as string") << R"({"asset_index":17})"
                                      << "";
    QTest::newRow("list not an array") << R"({"jvm_args":"-Xss1M"})"
                                       << "";
    QTest::newRow("null list") << R"({"classpath":null})"
                               << "";
    // A list is refused as a whole when any element is not a string; it is not filtered.
    QTest::newRow("non-string element") << R"({"game_args":["--a",1]})"
                                        << "";
    QTest::newRow("not an object") << R"(["main_class"])"
                                   << "";
    // join_server must be a real boolean; the string "true" is rejected, not converted.
    QTest::newRow("join_server as a string") << R"({"join_server":"true"})"
                                             << "";
    // A null section is refused as well, rather than being read as an empty object.
    QTest::newRow("null section") << "null"
                                  << "";
}

void LaunchConfigTest::read() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const json input = json::parse(text.toStdString());
    if (expected.isEmpty()) {
        // The cast to void discards the result; only the thrown exception type is checked.
        QVERIFY_THROWS_EXCEPTION(json::type_error, (void)input.get<LaunchConfig>());
        return;
    }
    const json written = input.get<LaunchConfig>();
    // Both sides go through json::parse and dump, so whitespace and key order in the expected
    // literal do not matter.
    QCOMPARE(QString::fromStdString(written.dump()),
             QString::fromStdString(json::parse(expected.toStdString()).dump()));
}

void LaunchConfigTest::writesEveryKeyInOrder() {
    const json written = LaunchConfig{};
    // nlohmann::json keeps object keys sorted by name, which is why the keys appear alphabetically
    // and not in the struct's order.
    QCOMPARE(QString::fromStdString(written.dump(2)),
             QStringLiteral("{\n  \"asset_index\": \"\",\n  \"classpath\": [],\n"
                            "  \"game_args\": [],\n  \"join_server\": false,\n"
                            "  \"jvm_args\": [],\n"
                            "  \"main_class\": \"\",\n  \"natives_dir\": \"\"\n}"));
}

void LaunchConfigTest::roundTrip() {
    LaunchConfig launch;
    launch.main_class = "net.minecraft.client.main.Main";
    // An empty argument and non-ASCII text check that neither is dropped or altered on the way
    // through JSON.
    launch.jvm_args = {"-Dfile.encoding=UTF-8", ""};
    launch.game_args = {"--username", "${username}", "--мир"};
    launch.classpath = {"libraries/**/*.jar"};
    launch.natives_dir = "natives";
    launch.asset_index = "5";
    launch.join_server = true;
    const json written = launch;
    // The comparison relies on LaunchConfig's equality operator covering every field set above.
    QCOMPARE(json::parse(written.dump()).get<LaunchConfig>(), launch);
}

ORV_TEST_MAIN(LaunchConfigTest)
#include "tst_launchconfig.moc"
