/*
 * Serves canned HTTP answers on a loopback port that the system picks. The constructor binds and
 * listens, then a detached accept thread gives each connection a detached thread of its own. Each
 * connection thread reads a request head and drains its body by Content-Length. It then answers
 * with the rule whose path prefix is longest, and loops on the same connection until the peer
 * closes or a send fails. The rule table is the only shared state: the mutex guards it, and
 * setRules replaces it whole.
 */
#include "AnswerServer.h"

#include "FuzzSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace orv::fuzz {

namespace {

// Appends one received chunk and returns true. An interrupted call is retried; end of stream or
// any other error returns false.
bool readMore(int connection, std::string& buffer) {
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::recv(connection, chunk, sizeof chunk, 0);
        if (count > 0) {
            buffer.append(chunk, static_cast<std::size_t>(count));
            return true;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// MSG_NOSIGNAL keeps a peer that hung up from raising SIGPIPE. A zero count, or an error other
// than EINTR, gives up with false.
bool sendAll(int connection, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t count = ::send(connection, data, size, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// The value of header `name` (lower case) in a request head, or empty.
std::string headerValue(const std::string& head, const std::string& name) {
    // The whole head is lowered so that header names match in any case. The returned value is
    // lower case too, which the "100-continue" comparison relies on.
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The leading CRLF limits matches to the start of a header line. That works for the last
    // header only because serve keeps its CRLF in the head.
    const std::string key = "\r\n" + name + ":";
    const std::size_t at = lower.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t start = lower.find_first_not_of(" \t", at + key.size());
    const std::size_t end = lower.find("\r\n", at + key.size());
    // start >= end when the value is blank on its own line. For example, "content-length:  12\r\n"
    // skips both spaces and yields "12".
    if (start == std::string::npos || start >= end)
        return {};
    return lower.substr(start, end - start);
}

} // namespace

AnswerServer::AnswerServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    expect(m_listener >= 0, "answer server: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    expect(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
           "answer server: bind failed");
    expect(::listen(m_listener, 64) == 0, "answer server: listen failed");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Binding to port 0 lets the system choose a free port, which getsockname reads back here.
    m_port = ntohs(address.sin_port);
    // The thread uses this object for the rest of the process, so the object must never be
    // destroyed.
    std::thread([this] { acceptLoop(); }).detach();
}

std::string AnswerServer::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void AnswerServer::setRules(std::vector<Rule> rules) {
    std::lock_guard lock(m_mutex);
    m_rules = std::move(rules);
}

// Returns a copy, so the caller holds no lock while sending. The body is shared, so the copy is
// cheap. Among prefixes of equal length, the earlier rule wins because the comparison is strict.
// With no match, the answer is 404 with an empty body.
AnswerServer::Rule AnswerServer::answerFor(const std::string& path) {
    std::lock_guard lock(m_mutex);
    const Rule* best = nullptr;
    for (const Rule& rule : m_rules) {
        if (path.starts_with(rule.pathPrefix) &&
            (!best || rule.pathPrefix.size() > best->pathPrefix.size()))
            best = &rule;
    }
    static const auto kEmpty = std::make_shared<const std::string>();
    return best ? *best : Rule{"", 404, kEmpty};
}

void AnswerServer::acceptLoop() {
    for (;;) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // Interrupted or aborted accepts are retried; any other error aborts the fuzz run.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            fail("answer server: accept failed");
        }
        // Without TCP_NODELAY, small answers on a kept-alive connection could wait on delayed
        // acknowledgements.
        const int on = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::thread([this, connection] { serve(connection); }).detach();
    }
}

void AnswerServer::serve(int connection) {
    std::string buffer;
    for (;;) {
        std::size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!readMore(connection, buffer)) {
                ::close(connection);
                return;
            }
        }
        // The head keeps the CRLF that ends the last header, for headerValue. Erasing past the
        // blank line leaves pipelined bytes in the buffer.
        const std::string head = buffer.substr(0, headEnd + 2);
        buffer.erase(0, headEnd + 4);

        // A missing or non-numeric Content-Length parses to 0, so the body is taken as empty.
        const std::size_t bodyLength =
            std::strtoull(headerValue(head, "content-length").c_str(), nullptr, 10);
        // Continue is sent only while body bytes are still missing, because a client that sent
        // Expect waits for it before sending them.
        if (buffer.size() < bodyLength && headerValue(head, "expect") == "100-continue") {
            static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            sendAll(connection, kContinue, sizeof kContinue - 1);
        }
        while (buffer.size() < bodyLength) {
            if (!readMore(connection, buffer)) {
                ::close(connection);
                return;
            }
        }
        // Whatever follows the body starts the next request.
        buffer.erase(0, bodyLength);

        // "POST /api/auth/login HTTP/1.1": the path lies between the first two spaces.
        const std::size_t pathStart = head.find(' ') + 1;
        // The query is cut off: "GET /refused/x?y=1 HTTP/1.1" gives "/refused/x".
        const std::size_t pathEnd = head.find_first_of(" ?", pathStart);
        const Rule answer = answerFor(head.substr(pathStart, pathEnd - pathStart));
        const std::string status = std::to_string(answer.status);
        // The reason phrase repeats the number, for example "HTTP/1.1 404 404".
        const std::string responseHead = "HTTP/1.1 " + status + " " + status +
                                         "\r\nContent-Type: application/json"
                                         "\r\nContent-Length: " +
                                         std::to_string(answer.body->size()) + "\r\n\r\n";
        if (!sendAll(connection, responseHead.data(), responseHead.size()) ||
            !sendAll(connection, answer.body->data(), answer.body->size())) {
            ::close(connection);
            return;
        }
    }
}

} // namespace orv::fuzz
