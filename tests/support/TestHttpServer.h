#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orv::test {

class TestCertificates;

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;         // decoded, without the query
    std::string target;       // exactly as sent on the request line
    httplib::Headers headers; // names compare case-insensitively
    std::string body;
    int remotePort = 0; // the client's end of the connection: equal ports, same connection
    std::chrono::steady_clock::time_point arrival; // when the server began handling it

    std::string header(const std::string& name) const; // first value, or empty
    std::size_t headerCount(const std::string& name) const;
};

// A real HTTP (or HTTPS) server on 127.0.0.1 with a free port, scripted per test.
//
//   TestHttpServer server;
//   server.route("GET", "/api/servers/", TestHttpServer::respond(200, R"([])"));
//   client.get(server.url("/api/servers/"));
//   QCOMPARE(server.requests().at(0).header("Accept"), "application/json");
//
// Routes match the decoded path exactly; anything unrouted gets 404 with an empty body. Every
// request is recorded, routed or not. Bodies go out exactly as scripted, with a Content-Length
// and without the server's own compression or range handling (see rangedFile). Handlers run on the
// server's threads; the helpers that wait (slow, delayed, held) give up as soon as the server
// stops, so teardown is quick.
class TestHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // By default every response closes its connection, so no client keeps an idle connection
    // to a server that a test is about to stop. With KeepAlive, idle connections stay open for
    // up to a second (stopping the server then takes as long).
    enum class Connections { CloseAfterEachResponse, KeepAlive };

    // Plain HTTP.
    explicit TestHttpServer(Connections connections = Connections::CloseAfterEachResponse);
    // HTTPS with the server certificate of `certificates` (which must outlive the server).
    explicit TestHttpServer(const TestCertificates& certificates,
                            Connections connections = Connections::CloseAfterEachResponse);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" (or https) followed by `path`.
    std::string url(const std::string& path) const;

    // Routes `method` ("GET", "POST", ...) on `path` to `handler`, replacing an earlier route.
    void route(const std::string& method, const std::string& path, Handler handler);

    // Canned handlers.
    static Handler respond(int status, std::string body,
                           std::string contentType = "application/json");
    // The body gzip-compressed on the wire, with "Content-Encoding: gzip".
    static Handler respondGzip(int status, std::string body,
                               std::string contentType = "application/json");
    static Handler redirect(std::string location, int status = 302);
    // Status line and headers at once, then the body in `chunkSize` pieces, one per `interval`.
    Handler slowBody(std::string body, std::size_t chunkSize, std::chrono::milliseconds interval,
                     int status = 200);
    // Announces the whole body, sends its first `bytesBeforeDrop` bytes and closes the connection.
    static Handler dropAfter(std::string body, std::size_t bytesBeforeDrop, int status = 200);
    // Announces the whole body, sends its first `bytesBeforeStall` bytes, then nothing until the
    // server stops (or a minute has passed).
    Handler stallAfter(std::string body, std::size_t bytesBeforeStall);
    // A body without an announced length that never ends: `block` again and again, chunked,
    // until the client hangs up or the server stops.
    Handler endlessBody(std::string block);
    // A static file as a server with range support sends it: "Range: bytes=<first>-" gets 206
    // with the rest and its Content-Range, a first byte at or beyond the end 416, and every other
    // request the whole body with 200.
    static Handler rangedFile(std::string body);
    // The n-th request (from 0) is answered by steps[n]; the last step answers all later ones.
    static Handler sequence(std::vector<Handler> steps);
    // Answers through `then` and adds a header.
    static Handler withHeader(std::string name, std::string value, Handler then);
    // Sends nothing for `delay`, then answers through `then`.
    Handler delayed(std::chrono::milliseconds delay, Handler then);
    // Sends nothing until release(`name`) is called, then answers through `then`.
    Handler heldUntilReleased(std::string name, Handler then);
    void release(const std::string& name);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    void clearRequests();
    // Requests whose response has not been sent completely yet, now and at the most.
    int inFlight() const;
    int peakInFlight() const;

private:
    TestHttpServer(std::unique_ptr<httplib::Server> server, bool https, Connections connections);
    void dispatch(const httplib::Request& request, httplib::Response& response);
    // Waits until `done()` or the server stops, at most `timeout`; true when `done()` held.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Sleeps for `duration`; false (early) when the server stops.
    bool pause(std::chrono::milliseconds duration);
    void endOfResponse();

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_listener;
    int m_port = -1;
    bool m_https = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::map<std::pair<std::string, std::string>, Handler> m_routes;
    std::vector<RecordedRequest> m_requests;
    std::set<std::string> m_released;
    int m_inFlight = 0;
    int m_peakInFlight = 0;
};

} // namespace orv::test
