/*
 * Tests FileDescriptor as the owner of a POSIX descriptor. It closes its number when destroyed,
 * and close() empties it so the destructor does nothing more. A failed open leaves it empty, and
 * close() reports failure when the number was already closed elsewhere.
 */
#include "platform/FileDescriptor.h"
#include "support/TestMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

using orv::platform::FileDescriptor;

namespace {

// fcntl fails with EBADF only for a number that names no open file, so any other outcome counts as
// open.
bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

int openNull() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

class FileDescriptorTest : public QObject {
    Q_OBJECT

private slots:
    void closesWhenItGoes();
    void closesOnceWhenClosedEarly();
    void ownsNothingForAFailedOpen();
    void reportsAFailedClose();
};

void FileDescriptorTest::closesWhenItGoes() {
    int raw = -1;
    {
        const FileDescriptor fd(openNull());
        raw = fd.get();
        QVERIFY(fd.valid());
        QVERIFY(isOpen(raw));
    }
    QVERIFY(!isOpen(raw));
}

// The destructor leaves alone a number closed before, which by then may name another file.
void FileDescriptorTest::closesOnceWhenClosedEarly() {
    int reused = -1;
    {
        FileDescriptor fd(openNull());
        const int raw = fd.get();
        QVERIFY(fd.close());
        QVERIFY(!fd.valid());
        QCOMPARE(fd.get(), -1);
        QVERIFY(!isOpen(raw));
        reused = openNull();
        // POSIX open takes the lowest free number, so the new open lands on the number just
        // released.
        QCOMPARE(reused, raw);
        QVERIFY(fd.close());
    }
    QVERIFY(isOpen(reused));
    ::close(reused);
}

void FileDescriptorTest::ownsNothingForAFailedOpen() {
    FileDescriptor fd(::open("/nonexistent/orv-launcher", O_RDONLY | O_CLOEXEC));
    QVERIFY(!fd.valid());
    // Closing an owner that holds nothing succeeds.
    QVERIFY(fd.close());
}

void FileDescriptorTest::reportsAFailedClose() {
    FileDescriptor fd(openNull());
    QVERIFY(fd.valid());
    ::close(fd.get()); // behind the owner's back, so its own close fails
    QVERIFY(!fd.close());
    QVERIFY(!fd.valid());
}

ORV_TEST_MAIN(FileDescriptorTest)
#include "tst_filedescriptor.moc"
