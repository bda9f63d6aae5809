#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

class QMessageBox;
class QWidget;

namespace orv::app {

class ServerListFlow;

// Play links (orv://play/<id>), from this start's command line or another start's. Once a server
// list has loaded, the server is selected and the player is asked whether to play on it; until
// then the link waits, and a newer one takes its place. While the player is busy (a game runs or
// a Play is in progress) a link is ignored. Anything but a good link is logged and ignored.
class LinkFlow : public QObject {
    Q_OBJECT

public:
    // Says why links are ignored now; empty when the player is free.
    using BusyReason = std::function<std::string()>;

    LinkFlow(ServerListFlow& list, QWidget& window, BusyReason busy, QObject* parent = nullptr);

    void open(const QString& link);
    // A list has loaded: a waiting link is asked about now.
    void onListLoaded();
    // The session ended: the question is gone with it.
    void closeQuestion();

signals:
    void playRequested(const QString& serverId);

private:
    void ask();
    void play(const std::string& id);

    ServerListFlow& m_list;
    QWidget& m_window;
    BusyReason m_busy;
    // The server a link names, waiting for a server list; empty when no link waits.
    std::string m_waitingId;
    QPointer<QMessageBox> m_question;
};

} // namespace orv::app
