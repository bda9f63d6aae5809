/*
 * Turns the three termination signals into bytes: one handler writes each signal number into a
 * non-blocking socket pair, and a socket notifier on the event loop reads them back and emits
 * received for each. The pair and the dispositions are process-wide, so only the instance that
 * created the pair owns them and restores the defaults. An instance constructed while they are
 * owned stays inactive.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace orv::platform {

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

// [0] is written by the handler, [1] read by the event loop.
int g_sockets[2] = {-1, -1};

void onSignal(int signalNumber) {
    // write may change errno, so it is restored for the code the signal interrupted.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full socket means a signal is already pending; dropping this one loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_sockets[0], &byte, 1);
    errno = savedErrno;
}

void setDisposition(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Lets system calls that the signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

void closeSockets() {
    for (int& fd : g_sockets) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent) {
    if (g_sockets[0] >= 0)
        return; // another instance owns the handlers
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_sockets) != 0)
        return;
    m_notifier = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
    setDisposition(onSignal);
}

TerminationSignals::~TerminationSignals() {
    if (m_notifier == nullptr)
        return;
    // The defaults come back before the sockets close, so no handler can write to a closed
    // descriptor.
    setDisposition(SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    closeSockets();
}

void TerminationSignals::onReadable() {
    unsigned char byte = 0;
    // Because the socket is non-blocking, this loop drains every pending byte and ends when read
    // finds none left.
    while (::read(g_sockets[1], &byte, 1) == 1)
        emit received(byte);
}

} // namespace orv::platform
