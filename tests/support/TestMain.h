#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace orv::test {

// Points XDG_DATA_HOME and HOME into a fresh temporary folder for the whole test executable,
// so that no test ever touches the real user's data.
inline bool isolateUserFolders(const QTemporaryDir& root) {
    if (!root.isValid())
        return false;
    const QByteArray home = root.filePath(QStringLiteral("home")).toUtf8();
    const QByteArray data = root.filePath(QStringLiteral("home/.local/share")).toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", data);
    qunsetenv("XDG_CONFIG_HOME");
    return true;
}

} // namespace orv::test

// Like QTEST_MAIN, with the user folders isolated and the offscreen platform by default.
#define ORV_TEST_MAIN(TestObject)                                                                  \
    int main(int argc, char* argv[]) {                                                             \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QTemporaryDir userRoot;                                                                    \
        if (!orv::test::isolateUserFolders(userRoot))                                              \
            return EXIT_FAILURE;                                                                   \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
