/*
 * Runs each token store case twice, once against the Secret Service keyring and once against the
 * private file, chosen by the global data row that makeStore reads. initTestCase starts a private
 * keyring session shared by every case and checks that createTokenStore picks the keyring when one
 * works. Each case uses keys from freshKey, so entries left by one case or backend cannot change
 * another's result. Some cases apply only to the keyring and return early on the file row. The
 * last case stops the keyring, so it must stay last in the slot list.
 */
#include "platform/FileTokenStore.h"
#include "platform/Paths.h"
#include "platform/SecretServiceTokenStore.h"
#include "support/LogCapture.h"
#include "support/SecretServiceProbe.h"
#include "support/SecretServiceSession.h"
#include "support/TestMain.h"

#include <QUuid>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace orv::platform;
using orv::test::LogCapture;

// Every store case runs against both backends: the desktop keyring (a real gnome-keyring on a
// private session bus) and the private file.
class TokenStoreTest : public QObject {
    Q_OBJECT

private:
    // Created once in initTestCase and kept for the whole run; the keyring every case talks to
    // lives as long as this object.
    std::unique_ptr<orv::test::SecretServiceSession> m_session;

    // The file backend always uses the same credentials.json, so a newly made store sees what an
    // earlier store object saved there.
    std::unique_ptr<TokenStore> makeStore() const {
        QFETCH_GLOBAL(QString, backend);
        if (backend == "secret-service")
            return std::make_unique<SecretServiceTokenStore>();
        return std::make_unique<FileTokenStore>(Paths::dataDir() / "credentials.json");
    }

    // Keys unique per test, so cases never see each other's entries.
    static std::string freshKey() { return "key-" + QUuid::createUuid().toString().toStdString(); }

private slots:
    void initTestCase_data();
    void initTestCase();
    void neverSavedLoadsEmptySilently();
    void removingAMissingKeySucceedsSilently();
    void savingTwiceKeepsTheSecondValue();
    void valuesLoadBackByteForByte_data();
    void valuesLoadBackByteForByte();
    void removeDeletesOnlyThatKey();
    void entriesOutliveTheStoreObject();
    void keyringItemsAreNamedAfterTheKey();
    void fileSessionMovesIntoTheKeyring();
    void failuresAreLoggedOnceWithTheLibraryMessage(); // stops the keyring: keep it last
};

// Two global rows, so QtTest runs every slot below once per backend.
void TokenStoreTest::initTestCase_data() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("secret-service") << "secret-service";
    QTest::newRow("file") << "file";
}

void TokenStoreTest::initTestCase() {
    m_session = std::make_unique<orv::test::SecretServiceSession>();
    // If the private keyring cannot start, the run stops here with the session's own error text.
    QVERIFY2(m_session->error().isEmpty(), qPrintable(m_session->error()));
    Paths::init();

    LogCapture log;
    // With a working keyring, createTokenStore must choose it and log exactly this one info line.
    auto chosen = createTokenStore();
    QVERIFY(dynamic_cast<SecretServiceTokenStore*>(chosen.get()) != nullptr);
    QCOMPARE(log.messages(spdlog::level::info),
             std::vector<std::string>{"Using Secret Service for token storage"});
}

// A key that was never saved gives an empty optional, and no log line is written, because absence
// is not an error.
void TokenStoreTest::neverSavedLoadsEmptySilently() {
    auto store = makeStore();
    LogCapture log;
    QVERIFY(!store->load(freshKey()).has_value());
    QVERIFY2(log.lines().empty(), log.dump().c_str());
}

// Removing a missing key counts as success for both backends.
void TokenStoreTest::removingAMissingKeySucceedsSilently() {
    auto store = makeStore();
    LogCapture log;
    QVERIFY(store->remove(freshKey()));
    QVERIFY2(log.lines().empty(), log.dump().c_str());
}

void TokenStoreTest::savingTwiceKeepsTheSecondValue() {
    auto store = makeStore();
    const auto key = freshKey();
    // The second save replaces the first value instead of adding another entry under the same key.
    QVERIFY(store->save(key, "first"));
    QVERIFY(store->save(key, "second"));
    QCOMPARE(store->load(key).value_or("<absent>"), std::string("second"));
    QVERIFY(store->remove(key));
    QVERIFY(!store->load(key).has_value()); // no older copy left behind
}

void TokenStoreTest::valuesLoadBackByteForByte_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("json text") << QByteArray(R"({"access_token":"a.b.c","expires_at":1})");
    // Multi-byte UTF-8 must come back unchanged.
    QTest::newRow("cyrillic") << QByteArray(R"({"display_name":"Игрок Ёж"})");
    // Tells an empty stored value apart from a missing one.
    QTest::newRow("empty") << QByteArray();
}

void TokenStoreTest::valuesLoadBackByteForByte() {
    QFETCH(QByteArray, value);
    auto store = makeStore();
    const auto key = freshKey();
    QVERIFY(store->save(key, value.toStdString()));
    const auto loaded = store->load(key);
    QVERIFY(loaded.has_value()); // an empty value is present, not absent
    // Compared as raw bytes, so any change in encoding would show.
    QCOMPARE(QByteArray::fromStdString(*loaded), value);
}

void TokenStoreTest::removeDeletesOnlyThatKey() {
    auto store = makeStore();
    const auto a = freshKey();
    const auto b = freshKey();
    QVERIFY(store->save(a, "A"));
    QVERIFY(store->save(b, "B"));
    QVERIFY(store->remove(a));
    QVERIFY(!store->load(a).has_value());
    QCOMPARE(store->load(b).value_or("<absent>"), std::string("B"));
}

// Each makeStore() call is a separate object that is destroyed at the end of its statement, so the
// load proves the value was kept outside the object.
void TokenStoreTest::entriesOutliveTheStoreObject() {
    const auto key = freshKey();
    QVERIFY(makeStore()->save(key, "kept"));
    QCOMPARE(makeStore()->load(key).value_or("<absent>"), std::string("kept"));
}

void TokenStoreTest::keyringItemsAreNamedAfterTheKey() {
    QFETCH_GLOBAL(QString, backend);
    // On the file row this case passes without checking anything.
    if (backend != "secret-service")
        return;
    const auto key = freshKey();
    QVERIFY(makeStore()->save(key, "v"));
    // The keyring item is looked up by the target "OrvLauncher:" + key, and its label must be that
    // same text.
    QCOMPARE(orv::test::secretLabelForTarget("OrvLauncher:" + key).value_or("<none>"),
             "OrvLauncher:" + key);
}

void TokenStoreTest::fileSessionMovesIntoTheKeyring() {
    QFETCH_GLOBAL(QString, backend);
    if (backend != "secret-service")
        return;
    const auto file = Paths::dataDir() / "credentials.json";
    // A file store writes a session first, as it would be left by a run that had no keyring.
    FileTokenStore previous(file);
    QVERIFY(previous.save("auth_tokens", R"({"access_token":"A"})"));
    QVERIFY(previous.save("user_profile", R"({"username":"Стив"})"));

    LogCapture log;
    // createTokenStore still picks the keyring, moves both entries into it, removes the file and
    // logs the move.
    auto store = createTokenStore();
    QVERIFY(dynamic_cast<SecretServiceTokenStore*>(store.get()) != nullptr);
    QCOMPARE(store->load("auth_tokens").value_or("<absent>"),
             std::string(R"({"access_token":"A"})"));
    QCOMPARE(store->load("user_profile").value_or("<absent>"),
             std::string(R"({"username":"Стив"})"));
    QVERIFY(!std::filesystem::exists(file)); // no plain-text copy of the session remains
    QVERIFY(log.contains(spdlog::level::info, "Moved the stored session from " + file.string() +
                                                  " to the Secret Service"));
    // Clean up these fixed keys, which are not fresh ones; the results are not checked.
    store->remove("auth_tokens");
    store->remove("user_profile");
}

void TokenStoreTest::failuresAreLoggedOnceWithTheLibraryMessage() {
    QFETCH_GLOBAL(QString, backend);
    if (backend != "secret-service")
        return; // the file backend's failures have their own tests
    auto store = makeStore();
    const auto key = freshKey();
    QVERIFY(store->save(key, "value"));
    // From here on, every keyring call fails.
    m_session->stopKeyring();

    LogCapture log;
    QVERIFY(!store->save(key, "other"));
    QVERIFY(!store->load(key).has_value());
    QVERIFY(!store->remove(key));
    const auto errors = log.messages(spdlog::level::err);
    // Three errors: exactly one for each failed call, in the order of the calls.
    QCOMPARE(errors.size(), size_t(3));
    const std::string target = "OrvLauncher:" + key;
    QVERIFY(errors[0].rfind("Secret Service: storing " + target + " failed: ", 0) == 0);
    QVERIFY(errors[1].rfind("Secret Service: reading " + target + " failed: ", 0) == 0);
    QVERIFY(errors[2].rfind("Secret Service: deleting " + target + " failed: ", 0) == 0);
    // The line must be longer than the fixed prefix, so the library's own message was appended to
    // it.
    QVERIFY2(errors[0].size() > ("Secret Service: storing " + target + " failed: ").size(),
             "the library's message is missing");
}

ORV_TEST_MAIN(TokenStoreTest)
#include "tst_tokenstore.moc"
