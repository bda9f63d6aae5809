#include "app/ServiceThread.h"
#include "support/TestMain.h"

#include <QObject>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <memory>
#include <semaphore>

using orv::app::ServiceThread;

// A service that says something on the way, as the real ones do.
class Talker : public QObject {
    Q_OBJECT
public:
    void talk(int value) { emit said(value); }
signals:
    void said(int value);
};

class ServiceThreadTest : public QObject {
    Q_OBJECT

private slots:
    void answerComesOnTheGuiThreadAfterTheSignals();
    void receiverGoneWhileTheJobRunsHearsNothing();
};

void ServiceThreadTest::answerComesOnTheGuiThreadAfterTheSignals() {
    Talker talker;
    ServiceThread thread;
    thread.start({&talker});
    QObject receiver;
    QList<int> heard;
    connect(&talker, &Talker::said, &receiver, [&](int value) { heard << value; });
    QThread* answeredOn = nullptr;

    thread.post(
        &receiver,
        [&talker] {
            talker.talk(1);
            talker.talk(2);
            return 3;
        },
        [&](int result) {
            answeredOn = QThread::currentThread();
            heard << result;
        });

    QTRY_COMPARE(heard, (QList<int>{1, 2, 3}));
    QCOMPARE(answeredOn, QThread::currentThread());
    thread.stop();
}

// A dialog closed while its check still runs: the answer is dropped, never handed to a deleted
// object.
void ServiceThreadTest::receiverGoneWhileTheJobRunsHearsNothing() {
    ServiceThread thread;
    thread.start({});
    std::binary_semaphore jobMayEnd(0);
    std::atomic<bool> jobEnded = false;
    int answers = 0;
    auto receiver = std::make_unique<QObject>();

    thread.post(
        receiver.get(),
        [&] {
            jobMayEnd.acquire();
            jobEnded = true;
            return 1;
        },
        [&](int) { ++answers; });
    thread.post(
        receiver.get(), [&] { jobMayEnd.acquire(); }, [&] { ++answers; });
    receiver.reset();
    jobMayEnd.release();
    QTRY_VERIFY(jobEnded);
    jobMayEnd.release();

    // A later answer to a live receiver arrives, so the dropped ones had their turn.
    QObject witness;
    bool witnessed = false;
    thread.post(
        &witness, [] {}, [&] { witnessed = true; });
    QTRY_VERIFY(witnessed);
    QCOMPARE(answers, 0);
    thread.stop();
}

ORV_TEST_MAIN(ServiceThreadTest)
#include "tst_servicethread.moc"
