#pragma once

#include "support/LoopbackListener.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace orv::test {

class TestCertificates;

// A real HTTPS server on 127.0.0.1 that speaks HTTP/2 (nghttp2) and HTTP/1.1 with keep-alive,
// as ALPN decides, and breaks its transfers on cue: for the download engine's tests, which need
// to see how many connections a batch opens, over which protocol each file came, and how the
// engine gets over a reset stream, a GOAWAY or a connection cut off mid-body.
//
//   Http2TestServer server(certificates);
//   server.setFile("/a.bin", bytes);
//   server.resetOverHttp2("/a.bin");
//   ... download server.url("/a.bin") ...
//   QCOMPARE(server.connectionCount(), 1);
//
// GET (and HEAD) of a path set with setFile gets its bytes, "Range: bytes=N-" a 206 with the
// rest; any other path 404. Each connection is served on a thread of its own; the destructor
// closes them all and joins the threads.
class Http2TestServer {
public:
    enum class Alpn {
        Http2AndHttp1, // offers "h2" and "http/1.1"
        Http1Only,     // a server that refuses HTTP/2
    };

    // One request as the server received it.
    struct Request {
        std::string path;
        std::string protocol; // "h2" or "http/1.1"
        int connection = 0;   // index of its connection, in the order they were accepted
        std::string range;    // the Range header, empty when none
        std::string authorization;
    };

    // `certificates` must outlive the server.
    explicit Http2TestServer(const TestCertificates& certificates, Alpn alpn = Alpn::Http2AndHttp1);
    ~Http2TestServer();
    Http2TestServer(const Http2TestServer&) = delete;
    Http2TestServer& operator=(const Http2TestServer&) = delete;

    bool isRunning() const { return m_listener.isListening(); }
    int port() const { return m_listener.port(); }
    // "https://<host>:<port>" followed by `path`; the certificate holds 127.0.0.1 and localhost.
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;

    void setFile(const std::string& path, std::string bytes);
    void removeFile(const std::string& path);

    // Over HTTP/2 only: the answer's headers and half its body, then RST_STREAM INTERNAL_ERROR.
    // Over HTTP/1.1 the path is served as usual.
    void resetOverHttp2(const std::string& path);
    // The first HTTP/2 connection answers `streams` requests; the next request it gets makes it
    // send GOAWAY INTERNAL_ERROR (last stream: the highest one answered in full) and hang up, so
    // the streams still open are cut. Later connections are left alone.
    void goAwayAfter(int streams);
    bool wentAway() const; // whether the GOAWAY cue was taken
    // Either protocol: the headers with the full Content-Length, half the body, then the
    // connection is closed.
    void cutAfterHalf(const std::string& path);

    int connectionCount() const;
    std::vector<Request> requests() const;
    std::vector<Request> requestsFor(const std::string& path) const;

private:
    struct Connection;
    struct Http2Session;

    void serve(int fd, int index);
    void serveHttp1(Connection& connection);
    void serveHttp2(Connection& connection);
    void record(Request request);

    // What a GET of `path` answers, as both protocols send it.
    struct Answer {
        int status = 404;
        std::string body;          // what goes out (the rest, for a 206)
        std::string contentRange;  // set for 206 and 416
        std::size_t sendBytes = 0; // how much of `body` to send before a fault
        bool cut = false;          // close the connection after sendBytes
        bool reset = false;        // HTTP/2: reset the stream after sendBytes
    };
    Answer answer(const std::string& path, const std::string& range, bool http2) const;
    // Takes the GOAWAY cue if it is due on this HTTP/2 connection; true at most once.
    bool goAwayDue(int connection, int streamsSoFar);

    struct ContextDeleter {
        void operator()(ssl_ctx_st* context) const;
    };
    std::unique_ptr<ssl_ctx_st, ContextDeleter> m_context;
    Alpn m_alpn;

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::set<std::string> m_resetPaths;
    std::set<std::string> m_cutPaths;
    int m_goAwayAfter = -1;
    int m_goAwayConnection = -1; // the connection that took the GOAWAY cue
    std::vector<Request> m_requests;
    LoopbackListener m_listener; // last: its threads end before anything they use goes
};

} // namespace orv::test
