#pragma once

#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace orv::ui {
class MainWindow;
}

// Drives the launcher's window as a player does, for the tests that go through the real
// controller.
namespace orv::test {

// The child of `parent` named `name`; a missing one ends the test run, since every later step
// would fail for the same reason.
template <typename T>
T* namedChild(QWidget* parent, const char* name) {
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr)
        qFatal("no widget named %s", name);
    return child;
}

// The server list screen's status line.
QString listStatus(ui::MainWindow* window);

// Types the e-mail address and password into the sign-in form, replacing what was there; the
// caller sends the form (with Return or the button).
void typeCredentials(ui::MainWindow* window, const QString& email, const QString& password);

} // namespace orv::test
