#pragma once

#include "ui/Translations.h"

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

// Tests read the launcher's texts in Russian, the language they are written in, whatever the
// machine's locale: the catalogue brings the Russian plural forms. A test that wants English
// installs it. (Not through LANGUAGE, which would also turn the C library's error texts in the
// English log Russian.)
inline bool pinLanguage() {
    return orv::ui::Translations::install(orv::ui::Translations::Language::Russian);
}

} // namespace orv::test

// Like QTEST_MAIN, with the user folders isolated, the offscreen platform by default and the
// Russian texts.
#define ORV_TEST_MAIN(TestObject)                                                                  \
    int main(int argc, char* argv[]) {                                                             \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QTemporaryDir userRoot;                                                                    \
        if (!orv::test::isolateUserFolders(userRoot))                                              \
            return EXIT_FAILURE;                                                                   \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        if (!orv::test::pinLanguage())                                                             \
            return EXIT_FAILURE;                                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
