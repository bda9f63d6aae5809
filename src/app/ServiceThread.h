#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace orv::app {

// The one thread on which the blocking services run: every HTTP exchange, the hashing of a pack,
// the Java search with its child processes, archive work and file moves. The services live on it
// (their signals reach the GUI thread queued), and jobs posted to it run one at a time in the
// order they were posted, so the steps of a flow keep their order without locks.
class ServiceThread {
public:
    ServiceThread();
    // Stops the thread if stop() was not called.
    ~ServiceThread();

    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    // Moves the services (and their children) to the thread and starts it; stop() hands them
    // back. Once only.
    void start(const std::vector<QObject*>& services);
    bool isRunning() const { return m_thread.isRunning(); }
    // Hands `object` (no parent) to the thread: its slots and queued calls run there from now on.
    // False, and the object stays, when the thread is not running.
    bool adopt(QObject* object);

    // Runs `job` on the thread after the jobs posted before it; dropped before start() and
    // after stop().
    template <typename Job>
    void post(Job job) {
        if (!isRunning())
            return;
        QMetaObject::invokeMethod(m_context.get(), std::move(job), Qt::QueuedConnection);
    }

    // Runs `job` on the thread, then `then` with its result on the GUI thread, after every
    // signal the job's services emitted on the way. Nothing is delivered once `receiver` (an
    // object of the GUI thread) is gone. The answer goes to the application object and asks
    // there whether the receiver still lives: a receiver deleted while the job ran must never
    // be handed an event.
    template <typename Job, typename Then>
    void post(QObject* receiver, Job job, Then then) {
        post([receiver = QPointer<QObject>(receiver), job = std::move(job),
              then = std::move(then)]() mutable {
            QObject* home = QCoreApplication::instance();
            if constexpr (std::is_void_v<std::invoke_result_t<Job&>>) {
                job();
                QMetaObject::invokeMethod(
                    home,
                    [receiver, then = std::move(then)]() mutable {
                        if (receiver)
                            then();
                    },
                    Qt::QueuedConnection);
            } else {
                QMetaObject::invokeMethod(
                    home,
                    [receiver, then = std::move(then), result = job()]() mutable {
                        if (receiver)
                            then(std::move(result));
                    },
                    Qt::QueuedConnection);
            }
        });
    }

    // Runs `last` on the thread once the jobs posted so far have run, hands the adopted services
    // back to the calling thread and ends the thread.
    void stop(const std::function<void()>& last = {});

private:
    QThread m_thread;
    std::unique_ptr<QObject> m_context;
    std::vector<QObject*> m_adopted;
};

} // namespace orv::app
