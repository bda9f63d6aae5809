#include "app/SingleInstance.h"

#include "app/PlayLink.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <spdlog/spdlog.h>

#include <system_error>

namespace orv::app {

namespace {

namespace fs = std::filesystem;

// How long a start waits for a copy that holds the lock but is not listening yet.
constexpr int kAnswerWaitMs = 5000;
constexpr int kRetryMs = 100;
constexpr int kSocketWaitMs = 1000;
const QByteArray kActivate = QByteArrayLiteral("activate");
// Followed by the link in base64, so that nothing in it can end the line or start another.
const QByteArray kLink = QByteArrayLiteral("link ");
// A request is one line; anything longer is not from a launcher. A link is cut to just over the
// length a link may have, so that one too long still arrives as too long.
constexpr qsizetype kMaxSentLinkLength = PlayLink::kMaxLength + 1;
constexpr qint64 kMaxRequestBytes = 2048;

QByteArray requestFor(const QString& link) {
    if (link.isEmpty())
        return kActivate + '\n';
    return kLink + link.left(kMaxSentLinkLength).toUtf8().toBase64() + '\n';
}

// Spellings of one folder ("data", "./data/", a link to it) give one key.
QString folderKey(const fs::path& dataDir) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(dataDir, ec);
    if (ec)
        canonical = fs::absolute(dataDir, ec).lexically_normal();
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromStdString(canonical.string()), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}

} // namespace

SingleInstance::SingleInstance(const std::filesystem::path& dataDir, QObject* parent)
    : QObject(parent) {
    const QString runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeDir.isEmpty())
        return;
    const QString base =
        QDir(runtimeDir).filePath(QStringLiteral("OrvLauncher-") + folderKey(dataDir));
    m_lockPath = base + QStringLiteral(".lock");
    m_socketPath = base + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance() {
    if (m_server != nullptr)
        m_server->close();
}

SingleInstance::Outcome SingleInstance::start(const QString& link) {
    if (m_lockPath.isEmpty()) {
        spdlog::warn("No runtime folder for the single-instance lock; a second copy is not kept "
                     "out");
        return Outcome::Unguarded;
    }
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Held for the whole run, however long; a dead holder is recognised by its process id.
    m_lock->setStaleLockTime(0);

    const QDeadlineTimer deadline(kAnswerWaitMs);
    int waitMs = 0;
    for (;;) {
        if (m_lock->tryLock(waitMs)) {
            listen();
            return Outcome::Claimed;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            spdlog::warn("Cannot create the single-instance lock {}; a second copy is not kept out",
                         m_lockPath.toStdString());
            m_lock.reset();
            return Outcome::Unguarded;
        }
        if (askToActivate(requestFor(link)))
            return Outcome::HandedOver;
        if (deadline.hasExpired())
            return Outcome::Unanswered;
        // The holder may have taken the lock and not be listening yet, or may just have ended.
        waitMs = kRetryMs;
    }
}

void SingleInstance::listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    // Whoever made a socket that is still there has ended: this copy holds the lock.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath))
        spdlog::warn("Cannot listen on {}: {}; a second start will not find this copy",
                     m_socketPath.toStdString(), m_server->errorString().toStdString());
}

bool SingleInstance::askToActivate(const QByteArray& request) const {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kSocketWaitMs))
        return false;
    socket.write(request);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kSocketWaitMs))
            return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kSocketWaitMs);
    return true;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // What arrived before the connection was taken raises no readyRead of its own.
        onReadable(socket);
    }
}

void SingleInstance::onReadable(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        if (line == kActivate) {
            emit activationRequested();
        } else if (line.startsWith(kLink)) {
            const auto decoded = QByteArray::fromBase64Encoding(
                line.mid(kLink.size()), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                emit linkReceived(QString::fromUtf8(*decoded));
            else
                spdlog::warn("Ignoring a link from another start that is not valid base64");
        }
    }
    if (socket->bytesAvailable() > kMaxRequestBytes)
        socket->abort();
}

} // namespace orv::app
