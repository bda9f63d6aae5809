/*
 * Builds a throwaway desktop session for keyring tests: a temporary home and runtime folder, a
 * private dbus-daemon, and gnome-keyring-daemon on that bus in one of three states. The
 * constructor rewrites HOME, XDG_RUNTIME_DIR, XDG_DATA_HOME and then DBUS_SESSION_BUS_ADDRESS in
 * this process, so anything opening the session bus later reaches this bus. Startup brings up the
 * bus, then the daemon, then polls until org.freedesktop.secrets has an owner. The first failure
 * is kept in m_error. The destructor stops the keyring before the bus.
 */
#include "support/SecretServiceSession.h"

#include "support/SecretServiceProbe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace orv::test {

namespace {

constexpr int kStartTimeoutMs = 10000;

// The bus hands its environment to the services it starts, the keyring's prompter among them.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

} // namespace

SecretServiceSession::SecretServiceSession(Keyring keyring) {
    if (!m_root.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString home = m_root.filePath(QStringLiteral("home"));
    const QString runtime = m_root.filePath(QStringLiteral("run"));
    // keyringFolder() lies under home, so this also creates the home folder itself.
    QDir().mkpath(keyringFolder());
    QDir().mkpath(runtime);
    // An XDG runtime directory is expected to be accessible to its owner only (0700).
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());

    // The keyring starts only on a working bus; otherwise m_error already says why the bus failed.
    if (startBus())
        startKeyring(keyring);
}

SecretServiceSession::~SecretServiceSession() {
    // The keyring ends before the bus it is registered on; each process gets up to 3000 ms after
    // terminate() before kill().
    for (QProcess* process : {&m_keyring, &m_bus}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000))
            process->kill();
        process->waitForFinished(3000);
    }
}

void SecretServiceSession::stopKeyring() {
    m_keyring.terminate();
    if (!m_keyring.waitForFinished(3000))
        m_keyring.kill();
    m_keyring.waitForFinished(3000);
}

void SecretServiceSession::restartKeyring(Keyring keyring) {
    stopKeyring();
    m_error.clear();
    // libsecret keeps its session with the ended daemon until told to let it go.
    forgetSecretService();
    startKeyring(keyring);
}

QString SecretServiceSession::keyringFolder() const {
    return m_root.filePath(QStringLiteral("home/.local/share/keyrings"));
}

bool SecretServiceSession::startBus() {
    m_bus.setProcessEnvironment(withoutDisplay());
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_bus.errorString();
        return false;
    }
    // --print-address=1 writes the bus address to standard output; wait in 100 ms steps for one
    // full line until the 10 s deadline.
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!m_bus.canReadLine() && !deadline.hasExpired())
        m_bus.waitForReadyRead(100);
    const QByteArray address = m_bus.readLine().trimmed();
    if (address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    // Set in this process's environment, so dbus-send, libsecret and any keyring daemon started
    // afterwards, whose environment is copied from it, find this bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return true;
}

bool SecretServiceSession::startKeyring(Keyring keyring) {
    switch (keyring) {
    case Keyring::Unlocked:
        return startDaemon(true) && waitForSecretsName();
    case Keyring::Missing:
        // Emptying the folder removes any login keyring a previous daemon created in this home, so
        // a restarted daemon finds none.
        QDir(keyringFolder()).removeRecursively();
        QDir().mkpath(keyringFolder());
        return startDaemon(false) && waitForSecretsName();
    case Keyring::Locked:
        if (!startDaemon(true) || !waitForSecretsName())
            return false;
        // lockDefaultCollection returns an empty string on success, so m_error stays empty exactly
        // when the lock worked.
        m_error = QString::fromStdString(lockDefaultCollection());
        return m_error.isEmpty();
    }
    return false;
}

// Without --unlock the daemon neither creates nor opens the login keyring.
bool SecretServiceSession::startDaemon(bool unlock) {
    QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    if (unlock)
        arguments << QStringLiteral("--unlock");
    m_keyring.setProcessEnvironment(withoutDisplay());
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"), arguments);
    if (!m_keyring.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring.errorString();
        return false;
    }
    // With --unlock: the keyring password, then end of input so the daemon unlocks.
    if (unlock) {
        m_keyring.write("test-password");
        m_keyring.waitForBytesWritten(kStartTimeoutMs); // no event loop runs here to flush it
    }
    m_keyring.closeWriteChannel();
    return true;
}

bool SecretServiceSession::waitForSecretsName() {
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        QProcess query;
        query.start(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                     QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                     QStringLiteral("string:org.freedesktop.secrets")});
        // Each round spawns dbus-send to ask the bus whether anyone owns the secrets name; the
        // printed reply contains "boolean true" once the daemon has registered.
        query.waitForFinished(kStartTimeoutMs);
        if (query.readAllStandardOutput().contains("boolean true"))
            return true;
        // A daemon that has already exited will never register, so fail at once with its standard
        // error instead of waiting out the deadline.
        if (m_keyring.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("gnome-keyring-daemon exited: ") +
                      QString::fromUtf8(m_keyring.readAllStandardError());
            return false;
        }
        QThread::msleep(50); // polling a foreign daemon: there is no signal to await
    }
    m_error = QStringLiteral("the keyring never appeared on the bus: ") +
              QString::fromUtf8(m_keyring.readAllStandardError());
    return false;
}

} // namespace orv::test
