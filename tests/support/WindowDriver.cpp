/*
 * Helpers that reach the launcher window's widgets by object name through namedChild, which ends
 * the run when a name is absent.
 */
#include "support/WindowDriver.h"

#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace orv::test {

QString listStatus(ui::MainWindow* window) {
    return namedChild<QLabel>(window->serverListScreen(), "statusLabel")->text();
}

void typeCredentials(ui::MainWindow* window, const QString& email, const QString& password) {
    auto* login = window->loginScreen();
    auto* emailEdit = namedChild<QLineEdit>(login, "emailEdit");
    auto* passwordEdit = namedChild<QLineEdit>(login, "passwordEdit");
    emailEdit->clear();
    passwordEdit->clear();
    // keyClicks sends one key event per character, as typing does, into fields cleared just
    // before.
    QTest::keyClicks(emailEdit, email);
    QTest::keyClicks(passwordEdit, password);
}

} // namespace orv::test
