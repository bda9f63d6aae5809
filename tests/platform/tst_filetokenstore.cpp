#include "platform/FileTokenStore.h"
#include "platform/Paths.h"
#include "support/LogCapture.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <sys/stat.h>

#include <fstream>

using namespace orv::platform;
using orv::test::LogCapture;

// The private-file backend. Its shared behaviour with the keyring is covered by the token store
// test; this one holds what only a file has, and the fall-back when no session bus exists (in its
// own process: a bus connection, once made, is cached for the life of a process).
class FileTokenStoreTest : public QObject {
    Q_OBJECT

private slots:
    void credentialFileIsPrivate() {
        Paths::init();
        FileTokenStore store(Paths::dataDir() / "private.json");
        QVERIFY(store.save("k", "v"));
        struct stat info {};
        QCOMPARE(::stat(store.file().c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    void corruptFileIsReportedAndReplaced() {
        Paths::init();
        const auto file = Paths::dataDir() / "corrupt.json";
        std::ofstream(file) << "{ not json";
        FileTokenStore store(file);

        LogCapture log;
        QVERIFY(!store.load("k").has_value());
        QVERIFY(log.containsFragment(spdlog::level::err,
                                     "Credential file " + file.string() + " is unreadable: "));
        QVERIFY(!store.remove("k")); // cannot tell whether it was there

        QVERIFY(store.save("k", "v"));
        QCOMPARE(store.load("k").value_or("<absent>"), std::string("v"));
    }

    void unwritableFileFailsTheSave() {
        Paths::init();
        const auto file = Paths::dataDir() / "missing-folder" / "credentials.json";
        FileTokenStore store(file);
        LogCapture log;
        QVERIFY(!store.save("k", "v"));
        QVERIFY(log.containsFragment(spdlog::level::err, "Credential file " + file.string() +
                                                             " could not be written: "));
        QVERIFY(!store.load("k").has_value());
    }

    void noSessionBusChoosesTheFile() {
        QTemporaryDir runtime;
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        Paths::init();

        LogCapture log;
        auto store = createTokenStore();
        auto* file = dynamic_cast<FileTokenStore*>(store.get());
        QVERIFY(file != nullptr);
        QCOMPARE(file->file(), Paths::dataDir() / "credentials.json");
        QCOMPARE(log.messages(spdlog::level::info),
                 std::vector<std::string>{"Using file " + file->file().string() +
                                          " for token storage (no Secret Service available)"});
        QVERIFY(store->save("auth_tokens", "{}"));
        QCOMPARE(store->load("auth_tokens").value_or("<absent>"), std::string("{}"));
    }
};

ORV_TEST_MAIN(FileTokenStoreTest)
#include "tst_filetokenstore.moc"
