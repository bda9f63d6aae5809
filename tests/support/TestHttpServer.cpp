#include "support/TestHttpServer.h"

#include "support/TestCertificates.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace orv::test {

namespace {

// Enough workers that held or stalled handlers do not block other requests, up to that many at
// once.
constexpr int kServerThreads = 16;
constexpr auto kStartupLimit = std::chrono::seconds(5);

// Pseudo-headers the server adds to every request; the client never sent them.
bool isServerAdded(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// Window bits 15 + 16 make zlib write a gzip wrapper. The buffer is sized by deflateBound so one
// Z_FINISH call completes; any failure gives an empty string.
std::string gzip(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return {};
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // total_out is the compressed length; it is read before deflateEnd releases the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string();
}

} // namespace

std::string RecordedRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

std::size_t RecordedRequest::headerCount(const std::string& name) const {
    return headers.count(name);
}

TestHttpServer::TestHttpServer(Connections connections)
    : TestHttpServer(std::make_unique<httplib::Server>(), false, connections) {}

TestHttpServer::TestHttpServer(const TestCertificates& certificates, Connections connections)
    : TestHttpServer(std::make_unique<httplib::SSLServer>(certificates.serverCertFile().c_str(),
                                                          certificates.serverKeyFile().c_str()),
                     true, connections) {}

TestHttpServer::TestHttpServer(std::unique_ptr<httplib::Server> server, bool https,
                               Connections connections)
    : m_server(std::move(server))
    , m_https(https) {
    // A fixed pool replaces the library's default task queue.
    m_server->new_task_queue = [] {
        return new httplib::ThreadPool(kServerThreads);
    };
    m_server->set_keep_alive_timeout(1);
    // One request per connection forces a client to reconnect for each response.
    if (connections == Connections::CloseAfterEachResponse)
        m_server->set_keep_alive_max_count(1);
    m_server->set_read_timeout(2);
    m_server->set_write_timeout(2);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    // Every path matches ".*", so dispatch does the exact lookup itself and answers unknown routes
    // with 404.
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Delete(".*", handler);
    m_server->Options(".*", handler);
    // An invalid server (for instance a failed TLS setup) returns without starting the listener
    // thread, so the destructor has nothing to stop or join.
    if (!m_server->is_valid())
        return;
    const int port = m_server->bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return;
    m_listener = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only works on a running server, so teardown must not race the start.
    const auto deadline = std::chrono::steady_clock::now() + kStartupLimit;
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The port is kept only once the server is running, so url() never advertises a server that
    // did not start.
    if (m_server->is_running())
        m_port = port;
}

// m_stopping is set and waiters woken before stop(), so handlers blocked in pause, waitFor or
// heldUntilReleased return and free their worker threads for the join.
TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_listener.joinable()) {
        m_server->stop();
        m_listener.join();
    }
}

std::string TestHttpServer::url(const std::string& path) const {
    return std::string(m_https ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) +
           path;
}

// Replaces any handler already set for the same method and path; the lock allows routing while
// requests are being served.
void TestHttpServer::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(m_mutex);
    m_routes[{method, path}] = std::move(handler);
}

TestHttpServer::Handler TestHttpServer::respond(int status, std::string body,
                                                std::string contentType) {
    return [=](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, contentType);
    };
}

// The body is compressed once when the handler is built, not on every request.
TestHttpServer::Handler TestHttpServer::respondGzip(int status, std::string body,
                                                    std::string contentType) {
    return [status, compressed = gzip(body), contentType](const httplib::Request&,
                                                          httplib::Response& response) {
        response.status = status;
        response.set_header("Content-Encoding", "gzip");
        response.set_content(compressed, contentType);
    };
}

TestHttpServer::Handler TestHttpServer::redirect(std::string location, int status) {
    return [=](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(location, status);
    };
}

// Each provider call waits interval, then writes at most chunkSize bytes; the library calls again
// from the advanced offset. Example: 10 bytes, chunk 4, 100 ms gives 4, 4 and 2 bytes over about
// 300 ms. Shutdown ends the body early.
TestHttpServer::Handler TestHttpServer::slowBody(std::string body, std::size_t chunkSize,
                                                 std::chrono::milliseconds interval, int status) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    return [this, shared, chunkSize, interval, status](const httplib::Request&,
                                                       httplib::Response& response) {
        response.status = status;
        response.set_content_provider(
            shared->size(), "application/octet-stream",
            [this, shared, chunkSize, interval](std::size_t offset, std::size_t length,
                                                httplib::DataSink& sink) {
                if (!pause(interval))
                    return false;
                return sink.write(shared->data() + offset, std::min(chunkSize, length));
            });
    };
}

// The full length is announced but only the prefix is sent. Example: a 100-byte body with a drop
// at 30 sends bytes 0 to 29, then the connection closes.
TestHttpServer::Handler TestHttpServer::dropAfter(std::string body, std::size_t bytesBeforeDrop,
                                                  int status) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    return [shared, bytesBeforeDrop, status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content_provider(
            shared->size(), "application/octet-stream",
            [shared, bytesBeforeDrop](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset < bytesBeforeDrop)
                    sink.write(shared->data() + offset, bytesBeforeDrop - offset);
                return false; // closes the connection with the body incomplete
            });
    };
}

// After the prefix, the provider waits a minute or until shutdown, then fails, leaving the body
// incomplete.
TestHttpServer::Handler TestHttpServer::stallAfter(std::string body, std::size_t bytesBeforeStall) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    return [this, shared, bytesBeforeStall](const httplib::Request&, httplib::Response& response) {
        response.status = 200;
        response.set_content_provider(
            shared->size(), "application/octet-stream",
            [this, shared, bytesBeforeStall](std::size_t offset, std::size_t,
                                             httplib::DataSink& sink) {
                if (offset < bytesBeforeStall)
                    return sink.write(shared->data() + offset, bytesBeforeStall - offset);
                pause(std::chrono::minutes(1));
                return false;
            });
    };
}

// A chunked body with no length that repeats the block on every call; pause(0) is a check that
// turns false once the server is stopping, which ends the stream.
TestHttpServer::Handler TestHttpServer::endlessBody(std::string block) {
    auto shared = std::make_shared<const std::string>(std::move(block));
    return [this, shared](const httplib::Request&, httplib::Response& response) {
        response.status = 200;
        response.set_chunked_content_provider("application/octet-stream",
                                              [this, shared](std::size_t, httplib::DataSink& sink) {
                                                  return pause(std::chrono::milliseconds(0)) &&
                                                         sink.write(shared->data(), shared->size());
                                              });
    };
}

TestHttpServer::Handler TestHttpServer::rangedFile(std::string body) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    return [shared](const httplib::Request& request, httplib::Response& response) {
        const long long size = static_cast<long long>(shared->size());
        long long first = 0;
        char rest = '\0';
        const std::string range = request.get_header_value("Range");
        if (std::sscanf(range.c_str(), "bytes=%lld-%c", &first, &rest) != 1 || first < 0) {
            response.status = 200;
            response.set_content(*shared, "application/octet-stream");
            return;
        }
        if (first >= size) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                 std::to_string(size - 1) + "/" +
                                                 std::to_string(size));
        response.set_content_provider(
            static_cast<std::size_t>(size - first), "application/octet-stream",
            [shared, first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                return sink.write(shared->data() + first + offset, length);
            });
    };
}

// Requests take the steps in turn through a shared atomic counter; once past the end, every later
// request repeats the last step.
TestHttpServer::Handler TestHttpServer::sequence(std::vector<Handler> steps) {
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    return [steps = std::move(steps), next](const httplib::Request& request,
                                            httplib::Response& response) {
        const std::size_t index = std::min(next->fetch_add(1), steps.size() - 1);
        steps[index](request, response);
    };
}

// The header is added after the inner handler has run.
TestHttpServer::Handler TestHttpServer::withHeader(std::string name, std::string value,
                                                   Handler then) {
    return [=](const httplib::Request& request, httplib::Response& response) {
        then(request, response);
        response.set_header(name, value);
    };
}

// If shutdown interrupts the delay, the inner handler never runs and the response keeps its
// default status.
TestHttpServer::Handler TestHttpServer::delayed(std::chrono::milliseconds delay, Handler then) {
    return [this, delay, then](const httplib::Request& request, httplib::Response& response) {
        if (pause(delay))
            then(request, response);
    };
}

// Waits up to an hour for release(name); the predicate runs with m_mutex held, so reading
// m_released is guarded. Released names stay released, so later requests pass at once, and on
// shutdown the inner handler still runs.
TestHttpServer::Handler TestHttpServer::heldUntilReleased(std::string name, Handler then) {
    return [this, name, then](const httplib::Request& request, httplib::Response& response) {
        waitFor([&] { return m_released.count(name) > 0; }, std::chrono::hours(1));
        then(request, response);
    };
}

void TestHttpServer::release(const std::string& name) {
    {
        std::lock_guard lock(m_mutex);
        m_released.insert(name);
    }
    m_changed.notify_all();
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t TestHttpServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void TestHttpServer::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    // The peak restarts from the current count rather than zero, so responses still open keep
    // counting.
    m_peakInFlight = m_inFlight;
}

int TestHttpServer::inFlight() const {
    std::lock_guard lock(m_mutex);
    return m_inFlight;
}

int TestHttpServer::peakInFlight() const {
    std::lock_guard lock(m_mutex);
    return m_peakInFlight;
}

// done is evaluated with m_mutex held, so it must not call members that lock it, such as
// requestCount. False on timeout or shutdown.
bool TestHttpServer::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_stopping || done(); });
    return !m_stopping && done();
}

// True when the whole duration passed; false as soon as shutdown begins.
bool TestHttpServer::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, duration, [&] { return m_stopping; });
}

void TestHttpServer::endOfResponse() {
    std::lock_guard lock(m_mutex);
    --m_inFlight;
}

void TestHttpServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    // Recorded before the handler runs, so a held or stalled request is already visible to the
    // test.
    RecordedRequest record{request.method,
                           request.path,
                           request.target,
                           {},
                           request.body,
                           request.remote_port,
                           std::chrono::steady_clock::now()};
    for (const auto& [name, value] : request.headers) {
        if (!isServerAdded(name))
            record.headers.emplace(name, value);
    }
    // The server would apply a Range header to the body itself, and answer 200 with the cut-down
    // body; handlers that support ranges answer them on their own (rangedFile). The header stays
    // readable. The request is the server's own, only handed over as const.
    const_cast<httplib::Request&>(request).ranges.clear();
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(record));
        const auto found = m_routes.find({request.method, request.path});
        if (found != m_routes.end())
            handler = found->second;
        // The in-flight count rises under the same lock as the record, and the peak follows it.
        m_peakInFlight = std::max(m_peakInFlight, ++m_inFlight);
    }
    if (handler)
        handler(request, response);
    else
        response.status = 404;

    // A provider response ends when the library calls its releaser, so the handler's own releaser
    // is wrapped to lower the in-flight count after it.
    if (response.content_provider_) {
        auto releaser = std::move(response.content_provider_resource_releaser_);
        response.content_provider_resource_releaser_ = [this, releaser](bool success) {
            if (releaser)
                releaser(success);
            endOfResponse();
        };
        return;
    }
    // Empty bodies have nothing more to send and end here.
    if (response.body.empty()) {
        endOfResponse();
        return;
    }
    // A fixed-length provider sends the body byte for byte: the server compresses only
    // plain bodies and chunked streams.
    auto body = std::make_shared<const std::string>(std::move(response.body));
    response.body.clear();
    std::string contentType = response.get_header_value("Content-Type");
    // Removed because set_content_provider sets Content-Type again, which would otherwise leave
    // two.
    response.headers.erase("Content-Type");
    // endOnce may be reached twice, from the last write and from the releaser; the flag lowers the
    // count only once. Example: a 10-byte body written in one call at offset 0 ends there, and the
    // releaser's later call does nothing.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto endOnce = [this, ended] {
        if (!ended->exchange(true))
            endOfResponse();
    };
    response.set_content_provider(
        body->size(), contentType,
        [body, endOnce](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Over before the last bytes go out: a client that has them may send its next
            // request at once, and that one must not find this response still counted.
            if (offset + length >= body->size())
                endOnce();
            return sink.write(body->data() + offset, length);
        },
        [endOnce](bool) { endOnce(); });
}

} // namespace orv::test
