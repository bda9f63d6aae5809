#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace orv::test {

// A private D-Bus session bus with an unlocked gnome-keyring on it, for the life of the object.
// Points DBUS_SESSION_BUS_ADDRESS, HOME and XDG_RUNTIME_DIR of this process at it; create it
// before anything talks to the session bus.
class SecretServiceSession {
public:
    SecretServiceSession();
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    // Empty when the keyring answers on the bus; otherwise why it does not.
    const QString& error() const { return m_error; }

    // Ends the keyring daemon while the bus stays, so that every later call fails.
    void stopKeyring();

private:
    bool startBus();
    bool startKeyring();
    bool waitForSecretsName();

    QTemporaryDir m_root;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_error;
};

} // namespace orv::test
