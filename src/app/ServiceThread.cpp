#include "app/ServiceThread.h"

namespace orv::app {

ServiceThread::ServiceThread()
    : m_context(std::make_unique<QObject>()) {
    m_thread.setObjectName(QStringLiteral("orv-services"));
}

ServiceThread::~ServiceThread() {
    stop();
}

void ServiceThread::start(const std::vector<QObject*>& services) {
    if (m_thread.isRunning() || m_thread.isFinished())
        return;
    m_context->moveToThread(&m_thread);
    for (QObject* service : services)
        service->moveToThread(&m_thread);
    m_adopted = services;
    m_thread.start();
}

bool ServiceThread::adopt(QObject* object) {
    if (!isRunning())
        return false;
    object->moveToThread(&m_thread);
    return object->thread() == &m_thread;
}

void ServiceThread::stop(const std::function<void()>& last) {
    if (!m_thread.isRunning())
        return;
    QThread* home = QThread::currentThread();
    // Queued after every job posted so far: those still run, because one may be what the player
    // asked for last (a sign-out must not be lost by closing the launcher at once). Whoever
    // stops the thread first ends their exchanges, so they drain quickly.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, home, &last] {
            if (last)
                last();
            // Only the owning thread may hand an object on.
            for (QObject* service : m_adopted)
                service->moveToThread(home);
            m_context->moveToThread(home);
        },
        Qt::BlockingQueuedConnection);
    m_adopted.clear();
    m_thread.quit();
    m_thread.wait();
}

} // namespace orv::app
