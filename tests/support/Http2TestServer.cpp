/*
 * Serves test files over TLS, one listener thread per accepted connection: serve() completes the
 * handshake and hands the connection to serveHttp1 or serveHttp2 according to the negotiated ALPN
 * protocol. Both paths record each request and then ask answer() for status, body and fault plan,
 * so resets and cuts are decided in one place under m_mutex while the setters may run on the
 * test's thread. The HTTP/2 path drives an nghttp2 server session from memory buffers:
 * Http2Session's static callbacks fill per-stream state and submit responses, and the serve loop
 * writes out whatever nghttp2 has queued.
 */
#include "support/Http2TestServer.h"

#include "support/TestCertificates.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstring>
#include <utility>

namespace orv::test {

namespace {

// Protocol lists in ALPN wire form, each name preceded by its length; sizeof minus one drops the
// literal's terminating NUL.
constexpr unsigned char kAlpnBoth[] = "\x02h2\x08http/1.1";
constexpr unsigned char kAlpnHttp1[] = "\x08http/1.1";

int selectProtocol(SSL*, const unsigned char** out, unsigned char* outLength,
                   const unsigned char* offered, unsigned int offeredLength, void* arg) {
    // Only whether arg is null matters: the constructor passes `this` to allow HTTP/2 and null for
    // HTTP/1.1 only.
    const bool http2 = arg != nullptr;
    const unsigned char* ours = http2 ? kAlpnBoth : kAlpnHttp1;
    const unsigned int oursLength = http2 ? sizeof kAlpnBoth - 1 : sizeof kAlpnHttp1 - 1;
    unsigned char* chosen = nullptr;
    // Our list is passed first, so our order wins and h2 is picked whenever the client offers it.
    // With no protocol in common NOACK lets the handshake go on without ALPN, and serve() then
    // falls back to HTTP/1.1.
    if (SSL_select_next_proto(&chosen, outLength, ours, oursLength, offered, offeredLength) !=
        OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

// Lower-cases byte by byte; the unsigned char parameter keeps std::tolower defined for bytes above
// 127.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

struct SessionDeleter {
    void operator()(nghttp2_session* session) const { nghttp2_session_del(session); }
};

struct CallbacksDeleter {
    void operator()(nghttp2_session_callbacks* callbacks) const {
        nghttp2_session_callbacks_del(callbacks);
    }
};

} // namespace

// Defined here, where the OpenSSL headers are included, so the header only needs the
// forward-declared ssl_ctx_st.
void Http2TestServer::ContextDeleter::operator()(ssl_ctx_st* context) const {
    SSL_CTX_free(context);
}

// One accepted socket and its TLS session, owned by the serving thread for the connection's
// lifetime.
struct Http2TestServer::Connection {
    int fd = -1;
    int index = 0;
    std::unique_ptr<SSL, SslDeleter> ssl;
    std::string pending; // read but not consumed yet (HTTP/1.1)

    // Loops because SSL_write may write less than asked; each call is capped at 1 MiB because its
    // length is an int. Any failure, including a peer that hung up, returns false.
    bool writeAll(const char* data, std::size_t size) {
        while (size > 0) {
            const int written =
                SSL_write(ssl.get(), data, int(std::min<std::size_t>(size, 1 << 20)));
            if (written <= 0)
                return false;
            data += written;
            size -= std::size_t(written);
        }
        return true;
    }
    bool writeAll(const std::string& text) { return writeAll(text.data(), text.size()); }
    // Appends what arrives next to `pending`; false once the peer is gone.
    bool readMore() {
        std::array<char, 16384> buffer{};
        const int got = SSL_read(ssl.get(), buffer.data(), int(buffer.size()));
        if (got <= 0)
            return false;
        pending.append(buffer.data(), std::size_t(got));
        return true;
    }
};

// One HTTP/2 connection's state, reached from nghttp2's callbacks.
struct Http2TestServer::Http2Session {
    // Per-stream request data gathered from the header callbacks, plus the chosen answer and how
    // far its body has been sent.
    struct Stream {
        std::string method = "GET";
        std::string path;
        std::string range;
        std::string authorization;
        Answer answer;
        std::size_t offset = 0;
    };

    Http2TestServer* server = nullptr;
    Connection* connection = nullptr;
    std::unique_ptr<nghttp2_session, SessionDeleter> session;
    // Keyed by stream id: entries are made when request headers begin and erased when nghttp2
    // closes the stream.
    std::map<std::int32_t, Stream> streams;
    // Counts requests completed on this connection only, which goAwayDue compares with the GOAWAY
    // threshold.
    int requestsSeen = 0;
    // The highest stream whose final frame has gone out; the GOAWAY names it as the last stream
    // processed.
    std::int32_t lastAnswered = 0;
    bool goAway = false;   // the GOAWAY cue came: send it and hang up
    bool closeNow = false; // a cut: hang up once what is queued has gone out

    // nghttp2 hands back the pointer given to nghttp2_session_server_new, which is the
    // Http2Session on serveHttp2's stack.
    static Http2Session& of(void* userData) { return *static_cast<Http2Session*>(userData); }

    static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
        // Only request HEADERS open a stream entry; trailers and other header blocks leave the map
        // alone.
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
            of(userData).streams[frame->hd.stream_id] = Stream{};
        return 0;
    }

    static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                        size_t nameLength, const uint8_t* value, size_t valueLength, uint8_t,
                        void* userData) {
        auto& self = of(userData);
        const auto found = self.streams.find(frame->hd.stream_id);
        // Headers of a stream without an entry are ignored rather than failing the session.
        if (found == self.streams.end())
            return 0;
        const std::string key(reinterpret_cast<const char*>(name), nameLength);
        std::string text(reinterpret_cast<const char*>(value), valueLength);
        // Only the four fields the tests inspect are kept; other headers are dropped.
        if (key == ":path")
            found->second.path = std::move(text);
        else if (key == ":method")
            found->second.method = std::move(text);
        else if (key == "range")
            found->second.range = std::move(text);
        else if (key == "authorization")
            found->second.authorization = std::move(text);
        return 0;
    }

    static int onFrameReceived(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
        // A request is answered once its END_STREAM arrives, on HEADERS for a bodiless request or
        // on the last DATA frame; the body bytes themselves are never kept.
        if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA)
            return 0;
        if (!(frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
            return 0;
        auto& self = of(userData);
        const auto found = self.streams.find(frame->hd.stream_id);
        // Once the GOAWAY cue is taken, further requests in the same read get no answer and are
        // cut with the connection.
        if (found == self.streams.end() || self.goAway)
            return 0;
        return self.respond(frame->hd.stream_id, found->second);
    }

    static int onFrameSent(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
        // Only a frame that ends a stream marks the response as complete, so a stream whose body
        // stopped halfway never counts as answered.
        if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
            auto& self = of(userData);
            self.lastAnswered = std::max(self.lastAnswered, frame->hd.stream_id);
        }
        return 0;
    }

    // Erasing here also ends readBody for that stream, which then finds no entry.
    static int onStreamClosed(nghttp2_session*, int32_t streamId, uint32_t, void* userData) {
        of(userData).streams.erase(streamId);
        return 0;
    }

    // Called by nghttp2 each time it can send DATA on the stream. Example: a 1000-byte body set to
    // reset has sendBytes 500; the first call copies min(length, 500) bytes, so with length 16384
    // it sends 500 without EOF; the next call finds offset at sendBytes and fails the stream.
    static ssize_t readBody(nghttp2_session*, int32_t streamId, uint8_t* buffer, size_t length,
                            uint32_t* flags, nghttp2_data_source*, void* userData) {
        auto& self = of(userData);
        const auto found = self.streams.find(streamId);
        if (found == self.streams.end())
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        Stream& stream = found->second;
        const Answer& answer = stream.answer;
        // For a cut, DEFERRED parks the stream with nothing more sent, and closeNow makes the
        // serve loop hang up after flushing what is already queued.
        if (stream.offset >= answer.sendBytes && (answer.reset || answer.cut)) {
            if (answer.reset)
                return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE; // RST_STREAM INTERNAL_ERROR
            self.closeNow = true;
            return NGHTTP2_ERR_DEFERRED;
        }
        // sendBytes equals the body size unless a fault is planned, so a normal answer is streamed
        // in full.
        const std::size_t count = std::min(length, answer.sendBytes - stream.offset);
        std::memcpy(buffer, answer.body.data() + stream.offset, count);
        stream.offset += count;
        // EOF is tied to the whole body, so a faulted stream never reaches it and its
        // Content-Length stays unmet.
        if (stream.offset >= answer.body.size())
            *flags |= NGHTTP2_DATA_FLAG_EOF;
        return ssize_t(count);
    }

    int respond(std::int32_t streamId, Stream& stream) {
        // The request is recorded before the GOAWAY check, so the request that triggers it still
        // appears in requests().
        ++requestsSeen;
        server->record(
            Request{stream.path, "h2", connection->index, stream.range, stream.authorization});
        // No response is submitted for this stream; the serve loop sends GOAWAY after the current
        // read, naming lastAnswered, so this stream and any still open are beyond it and are cut.
        if (server->goAwayDue(connection->index, requestsSeen)) {
            goAway = true;
            return 0;
        }
        // The true flag lets answer() plan a reset, which only HTTP/2 can deliver.
        stream.answer = server->answer(stream.path, stream.range, true);
        const Answer& answer = stream.answer;
        const std::string status = std::to_string(answer.status);
        const std::string length = std::to_string(answer.body.size());
        // The pairs only point into status, length, contentRange and literals; with
        // NGHTTP2_NV_FLAG_NONE nghttp2 copies them during the submit call, so they need not
        // outlive respond().
        std::vector<nghttp2_nv> headers;
        const auto add = [&headers](const char* name, const std::string& value) {
            headers.push_back(
                nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name)),
                           reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())),
                           std::strlen(name), value.size(), NGHTTP2_NV_FLAG_NONE});
        };
        add(":status", status);
        // content-length is the full body size even for HEAD and for answers that will be cut or
        // reset.
        add("content-length", length);
        if (!answer.contentRange.empty())
            add("content-range", answer.contentRange);
        // Without a data provider the HEADERS frame carries END_STREAM, so HEAD and empty bodies
        // end with the headers.
        if (stream.method == "HEAD" || answer.body.empty())
            return nghttp2_submit_response(session.get(), streamId, headers.data(), headers.size(),
                                           nullptr);
        nghttp2_data_provider provider{};
        provider.read_callback = &Http2Session::readBody;
        return nghttp2_submit_response(session.get(), streamId, headers.data(), headers.size(),
                                       &provider);
    }

    // Drains nghttp2's outgoing queue through TLS until it reports nothing left; false on an
    // nghttp2 error or a failed write.
    bool flush() {
        for (;;) {
            const uint8_t* data = nullptr;
            const ssize_t size = nghttp2_session_mem_send(session.get(), &data);
            if (size < 0)
                return false;
            if (size == 0)
                return true;
            if (!connection->writeAll(reinterpret_cast<const char*>(data), std::size_t(size)))
                return false;
        }
    }
};

// When the context, certificate or key cannot be set up the constructor returns before the
// listener starts, and isRunning() then reports false.
Http2TestServer::Http2TestServer(const TestCertificates& certificates, Alpn alpn)
    : m_alpn(alpn) {
    // A client that hangs up mid-answer must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);

    m_context.reset(SSL_CTX_new(TLS_server_method()));
    if (!m_context)
        return;
    // TLS versions below 1.2 are refused by this server.
    SSL_CTX_set_min_proto_version(m_context.get(), TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(m_context.get(),
                                           certificates.serverCertFile().c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_context.get(), certificates.serverKeyFile().c_str(),
                                    SSL_FILETYPE_PEM) != 1)
        return;
    // The callback is installed for both modes; Http1Only passes null so only http/1.1 is offered.
    SSL_CTX_set_alpn_select_cb(m_context.get(), &selectProtocol,
                               alpn == Alpn::Http2AndHttp1 ? this : nullptr);

    // Started last, once the context is complete, because serve() may run on a listener thread as
    // soon as a client connects.
    m_listener.start([this](int fd, int index) { serve(fd, index); });
}

Http2TestServer::~Http2TestServer() {
    // Stopping the listener ends and joins the connection threads before any member they use is
    // destroyed.
    m_listener.stop();
}

std::string Http2TestServer::url(const std::string& path, const std::string& host) const {
    return "https://" + host + ":" + std::to_string(m_listener.port()) + path;
}

void Http2TestServer::setFile(const std::string& path, std::string bytes) {
    const std::lock_guard lock(m_mutex);
    m_files[path] = std::move(bytes);
}

void Http2TestServer::removeFile(const std::string& path) {
    const std::lock_guard lock(m_mutex);
    m_files.erase(path);
}

void Http2TestServer::resetOverHttp2(const std::string& path) {
    const std::lock_guard lock(m_mutex);
    m_resetPaths.insert(path);
}

// A negative count, the initial value, turns the cue off; see goAwayDue.
void Http2TestServer::goAwayAfter(int streams) {
    const std::lock_guard lock(m_mutex);
    m_goAwayAfter = streams;
}

void Http2TestServer::cutAfterHalf(const std::string& path) {
    const std::lock_guard lock(m_mutex);
    m_cutPaths.insert(path);
}

bool Http2TestServer::wentAway() const {
    const std::lock_guard lock(m_mutex);
    return m_goAwayConnection >= 0;
}

int Http2TestServer::connectionCount() const {
    return m_listener.connectionCount();
}

std::vector<Http2TestServer::Request> Http2TestServer::requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

// Filters a snapshot taken under the lock, so the lock is not held while copying matches.
std::vector<Http2TestServer::Request> Http2TestServer::requestsFor(const std::string& path) const {
    std::vector<Request> found;
    for (Request& request : requests())
        if (request.path == path)
            found.push_back(std::move(request));
    return found;
}

void Http2TestServer::record(Request request) {
    const std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
}

// Example with goAwayAfter(2): requests 1 and 2 on a connection return false; the third one there
// claims the cue and returns true. Which connection claims it is the first to exceed the count,
// and any other connection then always gets false.
bool Http2TestServer::goAwayDue(int connection, int streamsSoFar) {
    const std::lock_guard lock(m_mutex);
    if (m_goAwayAfter < 0 || streamsSoFar <= m_goAwayAfter)
        return false;
    if (m_goAwayConnection < 0)
        m_goAwayConnection = connection;
    return m_goAwayConnection == connection;
}

// Decides status, body and fault plan for one request; a path not set with setFile gives the
// default 404 with an empty body.
Http2TestServer::Answer Http2TestServer::answer(const std::string& path, const std::string& range,
                                                bool http2) const {
    const std::lock_guard lock(m_mutex);
    Answer result;
    const auto found = m_files.find(path);
    if (found == m_files.end())
        return result;
    const std::string& bytes = found->second;
    result.status = 200;
    result.body = bytes;
    constexpr const char* kPrefix = "bytes=";
    // Only the open-ended form "bytes=N-" with decimal digits is honoured; any other Range value
    // leaves the full 200 answer.
    if (range.rfind(kPrefix, 0) == 0 && !range.empty() && range.back() == '-') {
        const std::string first =
            range.substr(std::strlen(kPrefix), range.size() - std::strlen(kPrefix) - 1);
        const bool digits = !first.empty() && std::all_of(first.begin(), first.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        });
        if (digits) {
            const std::size_t from = std::stoull(first);
            if (from >= bytes.size()) {
                result.status = 416;
                result.body.clear();
                result.contentRange = "bytes */" + std::to_string(bytes.size());
            } else {
                result.status = 206;
                result.body = bytes.substr(from);
                result.contentRange = "bytes " + std::to_string(from) + "-" +
                                      std::to_string(bytes.size() - 1) + "/" +
                                      std::to_string(bytes.size());
            }
        }
    }
    result.sendBytes = result.body.size();
    result.cut = m_cutPaths.count(path) > 0;
    result.reset = http2 && m_resetPaths.count(path) > 0;
    // Halving rounds down: a 7-byte body sends 3 bytes before the cut or reset.
    if (result.cut || result.reset)
        result.sendBytes = result.body.size() / 2;
    return result;
}

void Http2TestServer::serve(int fd, int index) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Connection connection;
    connection.fd = fd;
    connection.index = index;
    connection.ssl.reset(SSL_new(m_context.get()));
    if (connection.ssl && SSL_set_fd(connection.ssl.get(), fd) == 1 &&
        SSL_accept(connection.ssl.get()) == 1) {
        const unsigned char* protocol = nullptr;
        unsigned int protocolLength = 0;
        SSL_get0_alpn_selected(connection.ssl.get(), &protocol, &protocolLength);
        // Anything but "h2", including no ALPN at all, is served as HTTP/1.1.
        if (protocolLength == 2 && std::memcmp(protocol, "h2", 2) == 0)
            serveHttp2(connection);
        else
            serveHttp1(connection);
    }
    // Clears this thread's OpenSSL error queue so failures on this connection do not show up in
    // later OpenSSL calls on the same thread.
    ERR_clear_error();
    connection.ssl.reset();
}

// Serves keep-alive requests one after another on one connection until the peer leaves, asks to
// close, a cut is due or the listener stops. Request bodies are not read.
void Http2TestServer::serveHttp1(Connection& connection) {
    while (!m_listener.stopping()) {
        std::size_t end = 0;
        // Reads until a full header block is buffered; bytes after it stay in pending as the start
        // of the next request.
        while ((end = connection.pending.find("\r\n\r\n")) == std::string::npos)
            if (!connection.readMore())
                return;
        const std::string head = connection.pending.substr(0, end);
        connection.pending.erase(0, end + 4);

        std::string method;
        std::string path;
        std::string range;
        std::string authorization;
        bool close = false;
        std::size_t lineStart = 0;
        // lineStart past the end stops the loop: after the last line it becomes head.size() + 2.
        for (bool first = true; lineStart <= head.size(); first = false) {
            std::size_t lineEnd = head.find("\r\n", lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = head.size();
            const std::string line = head.substr(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 2;
            if (first) {
                const std::size_t space = line.find(' ');
                const std::size_t secondSpace = line.find(' ', space + 1);
                // A request line without two spaces ends the connection without recording or
                // answering anything.
                if (space == std::string::npos || secondSpace == std::string::npos)
                    return;
                method = line.substr(0, space);
                path = line.substr(space + 1, secondSpace - space - 1);
                continue;
            }
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            // Header names are compared lower-cased; only leading blanks of the value are trimmed.
            const std::string name = lower(line.substr(0, colon));
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            if (name == "range")
                range = value;
            else if (name == "authorization")
                authorization = value;
            else if (name == "connection" && lower(value) == "close")
                close = true;
        }
        record(Request{path, "http/1.1", connection.index, range, authorization});

        const Answer answer = this->answer(path, range, false);
        // Any status other than 200, 206 and 416 is reported as Not Found, which is the only other
        // status answer() gives.
        std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                               (answer.status == 200   ? "OK"
                                : answer.status == 206 ? "Partial Content"
                                : answer.status == 416 ? "Range Not Satisfiable"
                                                       : "Not Found") +
                               "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                               "\r\nContent-Type: application/octet-stream\r\n";
        if (!answer.contentRange.empty())
            response += "Content-Range: " + answer.contentRange + "\r\n";
        response += "\r\n";
        // HEAD gets the headers only; otherwise sendBytes limits the body, so a cut sends half of
        // it under the full Content-Length.
        if (method != "HEAD")
            response.append(answer.body, 0, answer.sendBytes);
        // Returning closes the connection, which is how a cut ends the transfer.
        if (!connection.writeAll(response) || answer.cut || close)
            return;
    }
}

// Runs one HTTP/2 connection: sets up the callbacks, creates the server session with its SETTINGS,
// then alternates flushing output and feeding each read to nghttp2 until the connection or the
// session ends.
void Http2TestServer::serveHttp2(Connection& connection) {
    nghttp2_session_callbacks* rawCallbacks = nullptr;
    if (nghttp2_session_callbacks_new(&rawCallbacks) != 0)
        return;
    const std::unique_ptr<nghttp2_session_callbacks, CallbacksDeleter> callbacks(rawCallbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks.get(),
                                                            &Http2Session::onBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks.get(), &Http2Session::onHeader);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks.get(),
                                                         &Http2Session::onFrameReceived);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks.get(),
                                                         &Http2Session::onFrameSent);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks.get(),
                                                           &Http2Session::onStreamClosed);

    // Lives on this thread's stack; its address is the session's user data, and the session it
    // owns is destroyed with it on return.
    Http2Session state;
    state.server = this;
    state.connection = &connection;
    nghttp2_session* rawSession = nullptr;
    if (nghttp2_session_server_new(&rawSession, callbacks.get(), &state) != 0)
        return;
    state.session.reset(rawSession);

    // Allows 100 concurrent streams; the SETTINGS frame is only queued here and goes out on the
    // first flush.
    const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
    if (nghttp2_submit_settings(state.session.get(), NGHTTP2_FLAG_NONE, settings, 1) != 0)
        return;

    while (!m_listener.stopping()) {
        // The flush sends what the callbacks queued during the previous read; with closeNow set
        // the half body is out by then and returning drops the connection.
        if (!state.flush() || state.closeNow)
            return;
        // When nghttp2 wants neither to read nor to write, for example after a GOAWAY exchange
        // with no streams left, the connection is finished.
        if (!nghttp2_session_want_read(state.session.get()) &&
            !nghttp2_session_want_write(state.session.get()))
            return;
        // nghttp2_session_mem_recv consumes all input it is given unless it fails, so pending only
        // needs the latest read.
        connection.pending.clear();
        if (!connection.readMore())
            return;
        const ssize_t used = nghttp2_session_mem_recv(
            state.session.get(), reinterpret_cast<const uint8_t*>(connection.pending.data()),
            connection.pending.size());
        // A negative result is a protocol or callback error, and the connection is dropped.
        if (used < 0)
            return;
        // GOAWAY goes out after the whole read has been processed; the flush result does not
        // matter because the connection is closed right after.
        if (state.goAway) {
            nghttp2_submit_goaway(state.session.get(), NGHTTP2_FLAG_NONE, state.lastAnswered,
                                  NGHTTP2_INTERNAL_ERROR, nullptr, 0);
            state.flush();
            return;
        }
    }
}

} // namespace orv::test
