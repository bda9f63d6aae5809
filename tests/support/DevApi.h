#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <string>

namespace orv::test {

// The real orv-devapi as a child process on 127.0.0.1: started with `arguments` (a free port
// unless they name one with --port), stopped with SIGTERM when the object goes.
class DevApi {
public:
    explicit DevApi(const QStringList& arguments = {});
    ~DevApi();
    DevApi(const DevApi&) = delete;
    DevApi& operator=(const DevApi&) = delete;

    // True once it printed its address.
    bool isRunning() const { return !m_baseUrl.isEmpty(); }
    // "http://127.0.0.1:PORT", without a trailing slash.
    QString baseUrl() const { return m_baseUrl; }
    std::string url(const std::string& path) const { return m_baseUrl.toStdString() + path; }
    // What it wrote to standard error so far (its request log and its errors).
    QString errorOutput();
    // Stops it and returns its exit code; -1 when it did not end normally.
    int stop();

    // A port that was free a moment ago, for an API that starts later.
    static int reservePort();

private:
    QProcess m_process;
    QString m_baseUrl;
    // Its request log goes to a file: a pipe that nobody reads while a test waits outside the
    // event loop would fill up and stall the server.
    QTemporaryFile m_stderr;
};

} // namespace orv::test
