/*
 * Tests how PackManifest reads and writes two optional keys, mirrors and group_descriptions,
 * through nlohmann::json. A malformed mirrors value or entry is dropped with a Qt warning while
 * the rest of the manifest still reads. Because init makes any warning fail the row, every
 * expected warning must be registered with ignoreMessage before the read. The round-trip tests
 * write a manifest to JSON, parse it back and require an equal manifest. They also check that each
 * key appears in the written JSON only as the data calls for.
 */
#include "models/PackManifest.h"
#include "support/TestMain.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using nlohmann::json;
using orv::models::PackManifest;

namespace {

// Turns the expected Qt strings into the std::string vector that PackManifest stores, so QCOMPARE
// sees equal types.
std::vector<std::string> toStrings(const QStringList& list) {
    std::vector<std::string> strings;
    for (const QString& text : list)
        strings.push_back(text.toStdString());
    return strings;
}

} // namespace

class PackManifestTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void mirrors_data();
    void mirrors();
    void mirrorsRoundTrip_data();
    void mirrorsRoundTrip();
    void groupDescriptions_data();
    void groupDescriptions();
};

// A warning nobody expected fails the test: a row must name every line it causes.
void PackManifestTest::init() {
    // init runs before every test function and data row, so the catch-all pattern is armed afresh
    // for each row.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// `value` is the mirrors value (empty: no key); the rest of the manifest must read regardless.
void PackManifestTest::mirrors_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("warnings");

    // An empty value means the mirrors key is not set at all; that yields no mirrors and no
    // warning.
    QTest::newRow("absent") << QString() << QStringList() << QStringList();
    QTest::newRow("empty list") << "[]" << QStringList() << QStringList();
    // Mirrors keep the manifest's order; they are not sorted or deduplicated.
    QTest::newRow("kept in order")
        << R"(["https://m2.example/packs/p/","http://10.0.0.5:8080/p/","https://m1.example/"])"
        << QStringList{"https://m2.example/packs/p/", "http://10.0.0.5:8080/p/",
                       "https://m1.example/"}
        << QStringList();
    // A wrong-typed mirrors value is ignored as a whole, and the warning names its JSON type in
    // parentheses.
    QTest::newRow("a string, not a list")
        << R"("https://m.example/")" << QStringList()
        << QStringList{"Manifest mirrors ignored: not an array (string)"};
    QTest::newRow("null") << "null" << QStringList()
                          << QStringList{"Manifest mirrors ignored: not an array (null)"};
    QTest::newRow("an object") << R"({"url":"https://m.example/"})" << QStringList()
                               << QStringList{"Manifest mirrors ignored: not an array (object)"};
    // Only absolute http or https addresses with a host and no blanks or line breaks are kept. The
    // scheme matches regardless of case, and credentials in the address are allowed. Each dropped
    // entry gets a warning of its own.
    QTest::newRow("bad entries dropped, good ones kept in order")
        << R"([1,"https://a.example/p/",null,"/packs/p/","ftp://f.example/p/","https://",
               "cdn.example/p/","file:///srv/p/","HTTP://B.example/p/","https://c d.example/",
               "https://e.example/\nforged line","https://user:pw@g.example/p/"])"
        << QStringList{"https://a.example/p/", "HTTP://B.example/p/",
                       "https://user:pw@g.example/p/"}
        << QStringList{
               "Manifest mirror dropped: not a string (number)",
               "Manifest mirror dropped: not a string (null)",
               R"(Manifest mirror dropped: not an absolute http(s) URL: "/packs/p/")",
               R"(Manifest mirror dropped: not an absolute http(s) URL: "ftp://f.example/p/")",
               R"(Manifest mirror dropped: not an absolute http(s) URL: "https://")",
               R"(Manifest mirror dropped: not an absolute http(s) URL: "cdn.example/p/")",
               R"(Manifest mirror dropped: not an absolute http(s) URL: "file:///srv/p/")",
               R"(Manifest mirror dropped: not an absolute http(s) URL: "https://c d.example/")",
               // The line break stays escaped in the log line.
               R"(Manifest mirror dropped: not an absolute http(s) URL: "https://e.example/\nforged line")",
           };
}

void PackManifestTest::mirrors() {
    QFETCH(QString, value);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, warnings);

    // A minimal manifest with one file, so any failure in the row can only come from the mirrors
    // value.
    json document = json::parse(R"({"pack_id":"p","base_url":"https://cdn.example/p/",
                                    "files":[{"path":"a","size":1}]})");
    if (!value.isEmpty())
        document["mirrors"] = json::parse(value.toStdString());
    // Registering the warnings first is what lets them pass the failOnWarning check armed in init.
    for (const QString& warning : warnings)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));

    const auto manifest = document.get<PackManifest>();
    QCOMPARE(manifest.mirrors, toStrings(expected));
    QCOMPARE(manifest.pack_id, std::string("p"));
    QCOMPARE(manifest.base_url, std::string("https://cdn.example/p/"));
    // The other fields read in full even when mirrors were dropped.
    QCOMPARE(manifest.files.size(), std::size_t(1));
}

// The kept local manifest carries the mirrors like base_url: written under their key, in order,
// and read back the same.
void PackManifestTest::mirrorsRoundTrip_data() {
    QTest::addColumn<QStringList>("mirrors");
    QTest::newRow("none") << QStringList();
    QTest::newRow("two") << QStringList{"https://m2.example/p/", "http://m1.example:81/p/"};
}

void PackManifestTest::mirrorsRoundTrip() {
    QFETCH(QStringList, mirrors);
    PackManifest manifest;
    manifest.pack_id = "p";
    manifest.base_url = "https://cdn.example/p/";
    manifest.mirrors = toStrings(mirrors);

    const json written = manifest;
    // Mirrors are written as a plain JSON array under their own key, present even when the list is
    // empty.
    QCOMPARE(written.at("mirrors").dump(), json(manifest.mirrors).dump());
    // The manifest is read back from indented text, so the written form, not just the JSON value,
    // must parse.
    const auto read = json::parse(written.dump(2)).get<PackManifest>();
    QVERIFY(read == manifest);
}

// `value` is the group_descriptions value (empty: no key); `expected` the descriptions read,
// as "group=description" lines.
void PackManifestTest::groupDescriptions_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("absent") << QString() << QStringList();
    // The expected lines come in group-name order (maps before shaders), not in the order of the
    // input.
    QTest::newRow("two") << R"({"shaders": "Мягкие тени", "maps": "Карта мира"})"
                         << QStringList{"maps=Карта мира", "shaders=Мягкие тени"};
    // An array in place of the object yields no descriptions and, unlike a bad mirrors value, logs
    // no warning; init would fail the row otherwise.
    QTest::newRow("not an object") << R"(["shaders"])" << QStringList();
    // Only the entry whose value is not text is dropped; the others stay.
    QTest::newRow("a value that is not text")
        << R"({"shaders": 5, "maps": "Карта"})" << QStringList{"maps=Карта"};
}

// Descriptions are a courtesy: whatever shape they come in, the pack still reads, and they
// survive being written and read again.
void PackManifestTest::groupDescriptions() {
    QFETCH(QString, value);
    QFETCH(QStringList, expected);
    // optional_groups names both groups, so the descriptions belong to groups the manifest
    // declares.
    json manifest = json::parse(R"({"pack_id": "p", "optional_groups": ["maps", "shaders"]})");
    if (!value.isEmpty())
        manifest["group_descriptions"] = json::parse(value.toStdString());

    const auto read = manifest.get<PackManifest>();
    QStringList lines;
    for (const auto& [group, description] : read.group_descriptions)
        lines << QString::fromStdString(group + "=" + description);
    QCOMPARE(lines, expected);
    // optional_groups reads in full whatever shape the descriptions take.
    QCOMPARE(read.optional_groups.size(), std::size_t(2));

    const json written = read;
    // The key is written only when it has descriptions in it, so absent or malformed input writes
    // no group_descriptions at all.
    QCOMPARE(written.contains("group_descriptions"), !expected.isEmpty());
    QVERIFY(json::parse(written.dump()).get<PackManifest>() == read);
}

ORV_TEST_MAIN(PackManifestTest)

#include "tst_packmanifest.moc"
