#include "app/ServiceThread.h"

#include <QCoreApplication>
#include <QEvent>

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

void ServiceThread::stop(const std::function<void()>& last) {
    if (!m_thread.isRunning())
        return;
    QThread* home = QThread::currentThread();
    // Jobs that did not start yet belong to a session that is ending.
    QCoreApplication::removePostedEvents(m_context.get(), QEvent::MetaCall);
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
