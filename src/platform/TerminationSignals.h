#pragma once

#include <QObject>

class QSocketNotifier;

namespace orv::platform {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the thread that owns this object, so that
// a desktop log-out, a Ctrl+C or a `kill` ends the event loop like a normal quit instead of
// killing the process with files half written. The handlers only write one byte to a socket
// pair (async-signal-safe); the rest runs in the event loop. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    // Restores the default dispositions.
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the socket pair or a handler could not be set up (the process then keeps the
    // default dispositions).
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace orv::platform
