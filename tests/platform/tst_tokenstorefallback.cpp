#include "platform/FileTokenStore.h"
#include "platform/Paths.h"
#include "platform/SecretServiceTokenStore.h"
#include "support/LogCapture.h"
#include "support/SecretServiceProbe.h"
#include "support/SecretServiceSession.h"
#include "support/TestMain.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>

using namespace orv::platform;
using orv::test::Keyring;
using orv::test::LogCapture;

Q_DECLARE_METATYPE(orv::test::Keyring)

// A Secret Service that answers on the bus but cannot keep a secret: the session goes to the
// private file, and the log says why. In its own process, since the keyring daemons here differ
// from the working one that the token store test shares between its cases.
class TokenStoreFallbackTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<orv::test::SecretServiceSession> m_session;

    static std::filesystem::path credentialFile() { return Paths::dataDir() / "credentials.json"; }

private slots:
    void initTestCase() {
        m_session = std::make_unique<orv::test::SecretServiceSession>(Keyring::Missing);
        QVERIFY2(m_session->error().isEmpty(), qPrintable(m_session->error()));
        Paths::init();
    }

    void cleanup() { std::filesystem::remove(credentialFile()); }

    void keyringThatCannotStoreFallsBackToTheFile_data() {
        QTest::addColumn<Keyring>("keyring");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no default collection") << Keyring::Missing << "no default collection";
        QTest::newRow("locked, no prompt possible")
            << Keyring::Locked << "the default collection is locked and could not be unlocked";
    }

    void keyringThatCannotStoreFallsBackToTheFile() {
        QFETCH(Keyring, keyring);
        QFETCH(QString, reason);
        m_session->restartKeyring(keyring);
        QVERIFY2(m_session->error().isEmpty(), qPrintable(m_session->error()));
        QVERIFY(SecretServiceTokenStore::isAvailable()); // it answers, yet cannot store

        LogCapture log;
        auto store = createTokenStore();
        auto* file = dynamic_cast<FileTokenStore*>(store.get());
        QVERIFY(file != nullptr);
        QCOMPARE(file->file(), credentialFile());
        const std::string line = "Secret Service cannot store secrets (" + reason.toStdString() +
                                 "), using file " + credentialFile().string() +
                                 " for token storage";
        QCOMPARE(log.messages(spdlog::level::warn), std::vector<std::string>{line});
        QCOMPARE(log.lines().size(), size_t(1)); // the one line naming the backend

        QVERIFY(store->save("auth_tokens", R"({"access_token":"A"})"));
        QVERIFY(store->save("user_profile", R"({"display_name":"Игрок"})"));
        struct stat info {};
        QCOMPARE(::stat(credentialFile().c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QVERIFY(!orv::test::secretLabelForTarget("OrvLauncher:auth_tokens").has_value());

        // The next start chooses the file again and finds the session there.
        auto next = createTokenStore();
        QVERIFY(dynamic_cast<FileTokenStore*>(next.get()) != nullptr);
        QCOMPARE(next->load("auth_tokens").value_or("<absent>"),
                 std::string(R"({"access_token":"A"})"));
        QCOMPARE(next->load("user_profile").value_or("<absent>"),
                 std::string(R"({"display_name":"Игрок"})"));
    }

    // Once the keyring can store, the session kept in the file moves into it.
    void sessionMovesIntoTheKeyringOnceItCanStore() {
        m_session->restartKeyring(Keyring::Missing);
        QVERIFY2(m_session->error().isEmpty(), qPrintable(m_session->error()));
        QVERIFY(createTokenStore()->save("auth_tokens", R"({"access_token":"B"})"));
        QVERIFY(std::filesystem::exists(credentialFile()));

        m_session->restartKeyring(Keyring::Unlocked);
        QVERIFY2(m_session->error().isEmpty(), qPrintable(m_session->error()));
        LogCapture log;
        auto store = createTokenStore();
        QVERIFY(dynamic_cast<SecretServiceTokenStore*>(store.get()) != nullptr);
        QVERIFY(log.contains(spdlog::level::info, "Using Secret Service for token storage"));
        QCOMPARE(store->load("auth_tokens").value_or("<absent>"),
                 std::string(R"({"access_token":"B"})"));
        QVERIFY(!std::filesystem::exists(credentialFile()));
        QVERIFY(store->remove("auth_tokens"));
    }

    // A keyring locked after it was chosen refuses the save, and the store says so.
    void saveIntoAKeyringLockedLaterFails() {
        m_session->restartKeyring(Keyring::Unlocked);
        QVERIFY2(m_session->error().isEmpty(), qPrintable(m_session->error()));
        auto store = createTokenStore();
        QVERIFY(dynamic_cast<SecretServiceTokenStore*>(store.get()) != nullptr);
        const std::string locked = orv::test::lockDefaultCollection();
        QVERIFY2(locked.empty(), locked.c_str());

        LogCapture log;
        QVERIFY(!store->save("auth_tokens", R"({"access_token":"C"})"));
        QVERIFY2(log.containsFragment(spdlog::level::err,
                                      "Secret Service: storing OrvLauncher:auth_tokens failed: "),
                 log.dump().c_str());
        QVERIFY(!std::filesystem::exists(credentialFile()));
    }
};

ORV_TEST_MAIN(TokenStoreFallbackTest)
#include "tst_tokenstorefallback.moc"
