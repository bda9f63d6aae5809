#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace orv::app {

// One running copy per data folder. The first start holds a lock file and listens on a local
// socket, both in the user's runtime folder and named after a hash of the data folder's path; a
// later start with the same folder asks it to come to the front and ends, before it has written
// anything; a start given a link passes it on. The lock records the holder's process id, so the
// lock of a copy that crashed or was killed does not keep the next start out.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Claimed,    // this copy runs; activationRequested() and linkReceived() report later starts
        HandedOver, // another copy runs and was asked to come to the front (and open the link)
        Unanswered, // another copy holds the folder but does not take the request
        Unguarded,  // the runtime folder cannot hold the lock: run without the guard
    };

    explicit SingleInstance(const std::filesystem::path& dataDir, QObject* parent = nullptr);
    // Releases the lock and stops listening.
    ~SingleInstance() override;

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Decides this copy's role; waits a few seconds at most for a copy that is still starting.
    // A copy that runs already is given `link` when there is one.
    Outcome start(const QString& link = {});

    // Where the lock and the socket live, for messages.
    QString lockPath() const { return m_lockPath; }
    QString socketPath() const { return m_socketPath; }

signals:
    void activationRequested();
    // Another start was given a link: it has not been checked, for it may come from anywhere.
    void linkReceived(const QString& link);

private:
    void listen();
    bool askToActivate(const QByteArray& request) const;
    void onNewConnection();
    void onReadable(QLocalSocket* socket);

    QString m_lockPath;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace orv::app
