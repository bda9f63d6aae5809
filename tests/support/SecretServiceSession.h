#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace orv::test {

// How the keyring daemon comes up.
enum class Keyring {
    Unlocked, // the login keyring is created or unlocked with a password: the default collection
    Missing,  // no login keyring and no password to make one: there is no default collection
    Locked,   // the login keyring is the default collection but locked
};

// A private D-Bus session bus with a gnome-keyring on it, for the life of the object. Points
// DBUS_SESSION_BUS_ADDRESS, HOME and XDG_RUNTIME_DIR of this process at it; create it before
// anything talks to the session bus. The bus knows no display, so the keyring can never show a
// prompt: asking for one fails at once, as on a machine without a desktop.
class SecretServiceSession {
public:
    explicit SecretServiceSession(Keyring keyring = Keyring::Unlocked);
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    // Empty when the keyring answers on the bus; otherwise why it does not.
    const QString& error() const { return m_error; }

    // Ends the keyring daemon while the bus stays, so that every later call fails.
    void stopKeyring();
    // Replaces the keyring daemon with one in the given state, on the same bus and home, and
    // makes this process open a fresh session with it.
    void restartKeyring(Keyring keyring);

private:
    bool startBus();
    bool startKeyring(Keyring keyring);
    bool startDaemon(bool unlock);
    bool waitForSecretsName();
    QString keyringFolder() const;

    QTemporaryDir m_root;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_error;
};

} // namespace orv::test
