/*
 * Starts listening as soon as it is built and stops when destroyed. For each client, it reads the
 * request head, accepts only "CONNECT host:port", records the target, and then answers 405, 403,
 * 502 or 200. After a 200 it relays bytes both ways between the client and the upstream
 * connection.
 */
#include "support/ConnectTestProxy.h"

#include <cstdlib>
#include <string>

namespace orv::test {

ConnectTestProxy::ConnectTestProxy() {
    listen();
}

ConnectTestProxy::~ConnectTestProxy() {
    stop();
}

void ConnectTestProxy::handle(int client) {
    // The head byte by byte, so nothing of the tunnel's first bytes is taken with it.
    std::string head;
    // Reading stops at the blank line that ends the head, or after 8192 bytes.
    while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos) {
        char c = 0;
        if (!readExactly(client, &c, 1))
            return;
        head += c;
    }
    const std::size_t space = head.find(' ');
    const std::size_t secondSpace = head.find(' ', space + 1);
    // For "CONNECT example.org:443 HTTP/1.1" the two spaces bound the target "example.org:443"; a
    // line without a second space is rejected like any other method.
    if (head.rfind("CONNECT ", 0) != 0 || secondSpace == std::string::npos) {
        const std::string answer = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
        writeAll(client, answer.data(), answer.size());
        return;
    }
    const std::string target = head.substr(space + 1, secondSpace - space - 1);
    // Recorded before any refusal, so a test can see the target that was asked for even when the
    // proxy refuses it.
    recordTarget(target);
    // The last colon splits host from port, and atoi reads the port.
    const std::size_t colon = target.rfind(':');
    if (refuses() || colon == std::string::npos) {
        const std::string answer = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        writeAll(client, answer.data(), answer.size());
        return;
    }
    const int upstream =
        connectTo(target.substr(0, colon), std::atoi(target.substr(colon + 1).c_str()));
    if (upstream < 0) {
        const std::string answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        writeAll(client, answer.data(), answer.size());
        return;
    }
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (!writeAll(client, established.data(), established.size()))
        return release(upstream);
    relay(client, upstream);
}

} // namespace orv::test
