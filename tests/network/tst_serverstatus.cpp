#include "network/ServerAddress.h"
#include "network/ServerStatusClient.h"
#include "network/ServerStatusPoller.h"
#include "platform/FileDescriptor.h"
#include "support/LoopbackSocket.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

using orv::models::ErrorCode;
using orv::models::errorCodeName;
using orv::models::ServerStatus;
using orv::network::ServerAddress;
using orv::network::ServerStatusClient;
using orv::network::ServerStatusPoller;
using orv::platform::FileDescriptor;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ErrorCode)

namespace {

std::string varInt(std::uint32_t value) {
    std::string out;
    do {
        auto byte = static_cast<unsigned char>(value & 0x7f);
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value != 0);
    return out;
}

std::string packet(const std::string& body) {
    return varInt(static_cast<std::uint32_t>(body.size())) + body;
}

std::string statusPacket(const std::string& json) {
    return packet(std::string(1, '\0') + varInt(static_cast<std::uint32_t>(json.size())) + json);
}

std::string bytes(std::initializer_list<unsigned char> list) {
    return std::string(list.begin(), list.end());
}

// A game server on 127.0.0.1 that answers each connection as the test scripts it.
class StatusResponder {
public:
    enum class Mode { Answer, Silent, Trickle };
    struct Script {
        Mode mode = Mode::Answer;
        std::string reply;            // sent after the status request
        bool closeAfterReply = false; // hang up instead of waiting for the ping
        bool answerPing = true;       // echo the ping as the pong
        std::string pong;             // sent instead of the echo when not empty
        std::chrono::milliseconds pongDelay{0};
    };

    explicit StatusResponder(Script script)
        : m_script(std::move(script))
        , m_listener(orv::test::listenOnLoopback(m_port))
        , m_thread([this](std::stop_token stop) { serve(stop); }) {}

    int port() const { return m_port; }
    int connections() const { return m_connections; }
    std::string handshakeHost() const {
        const std::lock_guard lock(m_mutex);
        return m_host;
    }
    int handshakePort() const { return m_handshakePort; }
    int handshakeNextState() const { return m_nextState; }

private:
    void serve(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            if (!waitReadable(m_listener.get(), stop))
                return;
            FileDescriptor client(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client.valid())
                continue;
            ++m_connections;
            converse(client.get(), stop);
        }
    }

    void converse(int fd, const std::stop_token& stop) {
        if (m_script.mode == Mode::Silent) {
            drain(fd, stop);
            return;
        }
        std::string handshake;
        std::string request;
        if (!readPacket(fd, handshake, stop) || !readPacket(fd, request, stop))
            return;
        recordHandshake(handshake);
        if (m_script.mode == Mode::Trickle) {
            for (const char byte : m_script.reply) {
                if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1 || !pause(1s, stop))
                    return;
            }
        } else if (!sendAll(fd, m_script.reply)) {
            return;
        }
        if (m_script.closeAfterReply)
            return;
        std::string ping;
        if (m_script.answerPing && readPacket(fd, ping, stop) && pause(m_script.pongDelay, stop))
            sendAll(fd, m_script.pong.empty() ? packet(ping) : m_script.pong);
        drain(fd, stop);
    }

    void recordHandshake(const std::string& body) {
        // id, protocol version (one to five bytes), host, port, next state
        std::size_t pos = 1;
        while (pos < body.size() && (static_cast<unsigned char>(body[pos]) & 0x80) != 0)
            ++pos;
        ++pos;
        if (pos >= body.size())
            return;
        const auto length = static_cast<unsigned char>(body[pos++]);
        if (pos + length + 3 > body.size())
            return;
        const std::lock_guard lock(m_mutex);
        m_host = body.substr(pos, length);
        pos += length;
        m_handshakePort = (static_cast<unsigned char>(body[pos]) << 8) |
                          static_cast<unsigned char>(body[pos + 1]);
        m_nextState = static_cast<unsigned char>(body[pos + 2]);
    }

    static bool waitReadable(int fd, const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0)
                return true;
        }
        return false;
    }

    static bool readPacket(int fd, std::string& body, const std::stop_token& stop) {
        std::uint32_t length = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            char byte = 0;
            if (!waitReadable(fd, stop) || ::recv(fd, &byte, 1, 0) != 1)
                return false;
            length |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        body.assign(length, '\0');
        for (std::size_t got = 0; got < length;) {
            if (!waitReadable(fd, stop))
                return false;
            const ssize_t n = ::recv(fd, body.data() + got, length - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    static bool sendAll(int fd, const std::string& data) {
        for (std::size_t sent = 0; sent < data.size();) {
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads until the client hangs up.
    static void drain(int fd, const std::stop_token& stop) {
        char chunk[512];
        while (waitReadable(fd, stop) && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
        }
    }

    static bool pause(std::chrono::milliseconds duration, const std::stop_token& stop) {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            if (stop.stop_requested())
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    Script m_script;
    int m_port = 0;
    FileDescriptor m_listener;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::string m_host;
    std::atomic<int> m_handshakePort{0};
    std::atomic<int> m_nextState{0};
    std::jthread m_thread;
};

StatusResponder::Script answering(const std::string& json) {
    StatusResponder::Script script;
    script.reply = statusPacket(json);
    return script;
}

ServerAddress loopback(int port) {
    return ServerAddress{"127.0.0.1", static_cast<std::uint16_t>(port), true};
}

const char* kStatusJson =
    R"({"version":{"name":"1.20.1","protocol":763},"players":{"max":100,"online":12},)"
    R"("description":"\u00a7aOrv \u00a7lSurvival\u00a7r: welcome"})";

// A port nothing listens on: one the system just gave out and took back.
int closedPort() {
    int port = 0;
    FileDescriptor socket(orv::test::listenOnLoopback(port));
    return port;
}

} // namespace

class ServerStatusTest : public QObject {
    Q_OBJECT

private slots:
    void answerIsRead_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("description");

        QTest::newRow("plain description with codes")
            << QByteArray(kStatusJson) << 12 << 100 << "1.20.1"
            << "Orv Survival: welcome";
        QTest::newRow("chat component with extra")
            << QByteArray(
                   R"({"version":{"name":"Paper 1.21"},"players":{"max":20,"online":0},)"
                   R"("description":{"text":"§6Orv","extra":[{"text":" §lЗамок","bold":true},)"
                   R"(" 2", {"extra":[{"text":"!"}]}]}})")
            << 0 << 20 << "Paper 1.21" << QString::fromUtf8("Orv Замок 2!");
        QTest::newRow("wrong types count as absent")
            << QByteArray(R"({"version":5,"players":{"max":"many","online":-3},"description":7})")
            << 0 << 0 << ""
            << "";
        QTest::newRow("counts beyond int are capped")
            << QByteArray(R"({"players":{"max":1e300,"online":12.0}})") << 12 << INT_MAX << ""
            << "";
    }

    void answerIsRead() {
        QFETCH(QByteArray, json);
        StatusResponder responder(answering(json.toStdString()));

        const ServerStatus status = ServerStatusClient().query(loopback(responder.port()));

        QVERIFY2(status.online, status.error.describe().c_str());
        QCOMPARE(status.error.code, ErrorCode::None);
        QTEST(status.playersOnline, "online");
        QTEST(status.playersMax, "max");
        QTEST(QString::fromStdString(status.versionName), "version");
        QTEST(QString::fromStdString(status.description), "description");
        QVERIFY(status.pingMs >= 0);
        QCOMPARE(responder.handshakeHost(), std::string("127.0.0.1"));
        QCOMPARE(responder.handshakePort(), responder.port());
        QCOMPARE(responder.handshakeNextState(), 1);
    }

    void pingIsTheRoundTrip() {
        auto script = answering(kStatusJson);
        script.pongDelay = 300ms;
        StatusResponder responder(script);

        const ServerStatus status = ServerStatusClient().query(loopback(responder.port()));

        QVERIFY2(status.online, status.error.describe().c_str());
        QVERIFY2(status.pingMs >= 300 && status.pingMs < 1500,
                 std::to_string(status.pingMs).c_str());
    }

    void failedPingKeepsTheServerOnline_data() {
        QTest::addColumn<bool>("closeAfterReply");
        QTest::addColumn<QByteArray>("pong");

        QTest::newRow("hangs up") << true << QByteArray();
        QTest::newRow("wrong payload")
            << false << QByteArray::fromStdString(packet(std::string(1, '\x01') + "12345678"));
        QTest::newRow("garbage") << false
                                 << QByteArray::fromStdString(
                                        bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
    }

    void failedPingKeepsTheServerOnline() {
        QFETCH(bool, closeAfterReply);
        QFETCH(QByteArray, pong);
        auto script = answering(kStatusJson);
        script.closeAfterReply = closeAfterReply;
        script.pong = pong.toStdString();
        StatusResponder responder(script);

        const ServerStatus status = ServerStatusClient().query(loopback(responder.port()), 1000ms);

        QVERIFY2(status.online, status.error.describe().c_str());
        QCOMPARE(status.playersOnline, 12);
        QVERIFY(status.pingMs >= 0 && status.pingMs < 1000);
    }

    void srvRecordPointsToTheServer() {
        StatusResponder responder(answering(kStatusJson));
        std::atomic<int> lookups{0};
        std::string askedFor;
        ServerStatusClient client([&](const std::string& host) -> std::optional<ServerAddress> {
            ++lookups;
            askedFor = host;
            return loopback(responder.port());
        });

        const ServerStatus status = client.query(*ServerAddress::parse("play.orv.example"));

        QVERIFY2(status.online, status.error.describe().c_str());
        QCOMPARE(lookups.load(), 1);
        QCOMPARE(askedFor, std::string("play.orv.example"));
        // The handshake names the address as the player wrote it, as the game does.
        QCOMPARE(responder.handshakeHost(), std::string("play.orv.example"));
        QCOMPARE(responder.handshakePort(), 25565);
    }

    void explicitPortSkipsSrv() {
        StatusResponder responder(answering(kStatusJson));
        std::atomic<int> lookups{0};
        ServerStatusClient client([&](const std::string&) -> std::optional<ServerAddress> {
            ++lookups;
            return ServerAddress{"127.0.0.1", static_cast<std::uint16_t>(closedPort()), true};
        });

        const ServerStatus status =
            client.query(*ServerAddress::parse("localhost:" + std::to_string(responder.port())));

        QVERIFY2(status.online, status.error.describe().c_str());
        QCOMPARE(lookups.load(), 0);
    }

    void slowLookupIsBoundedByTheLimit() {
        std::stop_source release;
        ServerStatusClient client([token = release.get_token()](const std::string&) {
            while (!token.stop_requested())
                std::this_thread::sleep_for(10ms);
            return std::optional<ServerAddress>();
        });
        QElapsedTimer timer;
        timer.start();

        const ServerStatus status = client.query(*ServerAddress::parse("slow.example"), 500ms);
        release.request_stop();

        QCOMPARE(status.error.code, ErrorCode::TimedOut);
        QVERIFY(!status.online);
        QVERIFY2(timer.elapsed() < 1000, std::to_string(timer.elapsed()).c_str());
    }

    void silentServerTimesOut() {
        StatusResponder::Script script;
        script.mode = StatusResponder::Mode::Silent;
        StatusResponder responder(script);
        QElapsedTimer timer;
        timer.start();

        const ServerStatus status = ServerStatusClient().query(loopback(responder.port()));

        QCOMPARE(status.error.code, ErrorCode::TimedOut);
        QVERIFY(!status.online);
        QCOMPARE(status.pingMs, -1);
        QVERIFY2(timer.elapsed() >= 2900 && timer.elapsed() < 3500,
                 std::to_string(timer.elapsed()).c_str());
    }

    void closedPortIsNoConnection() {
        QElapsedTimer timer;
        timer.start();

        const ServerStatus status = ServerStatusClient().query(loopback(closedPort()));

        QCOMPARE(status.error.code, ErrorCode::NoConnection);
        QVERIFY(!status.online);
        QVERIFY2(timer.elapsed() < 500, std::to_string(timer.elapsed()).c_str());
    }

    void stopEndsTheWait() {
        StatusResponder::Script script;
        script.mode = StatusResponder::Mode::Silent;
        StatusResponder responder(script);
        std::stop_source stop;
        std::jthread stopper([&](std::stop_token own) {
            // Stop once the query is waiting for an answer that will never come.
            while (responder.connections() == 0 && !own.stop_requested())
                std::this_thread::sleep_for(5ms);
            stop.request_stop();
        });
        QElapsedTimer timer;
        timer.start();

        const ServerStatus status =
            ServerStatusClient().query(loopback(responder.port()), 3000ms, stop.get_token());

        QCOMPARE(status.error.code, ErrorCode::Cancelled);
        QVERIFY2(timer.elapsed() < 1000, std::to_string(timer.elapsed()).c_str());
    }

    void hostileAnswerIsAnError_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("trickle");
        QTest::addColumn<bool>("hangUp");
        QTest::addColumn<ErrorCode>("code");

        const auto row = [](const char* name, const std::string& reply, ErrorCode code,
                            bool hangUp = false, bool trickle = false) {
            QTest::newRow(name) << QByteArray::fromStdString(reply) << trickle << hangUp << code;
        };
        row("huge length", bytes({0xff, 0xff, 0xff, 0xff, 0x07}) + "xx", ErrorCode::BadAnswer);
        row("endless VarInt", std::string(100000, '\xff'), ErrorCode::BadAnswer);
        row("negative length", bytes({0xff, 0xff, 0xff, 0xff, 0x0f}), ErrorCode::BadAnswer);
        row("zero length", bytes({0x00}), ErrorCode::BadAnswer);
        row("length over 64 KiB", statusPacket("\"" + std::string(70000, 'a') + "\""),
            ErrorCode::BadAnswer);
        row("JSON length beyond its packet", packet(std::string(1, '\0') + varInt(1000) + "{}"),
            ErrorCode::BadAnswer);
        row("negative JSON length", packet(std::string(1, '\0') + varInt(0xffffffffu) + "{}"),
            ErrorCode::BadAnswer);
        row("endless VarInt in the packet", packet(std::string(1, '\0') + std::string(20, '\xff')),
            ErrorCode::BadAnswer);
        row("bytes after the JSON", packet(std::string(1, '\0') + varInt(2) + "{}junk"),
            ErrorCode::BadAnswer);
        row("wrong packet id", packet(std::string(1, '\x05') + varInt(2) + "{}"),
            ErrorCode::BadAnswer);
        row("invalid JSON", statusPacket(R"({"players":{"online":1,)"), ErrorCode::BadAnswer);
        row("JSON not an object", statusPacket(R"(["players"])"), ErrorCode::BadAnswer);
        row("invalid UTF-8", statusPacket("{\"description\":\"\xff\xfe\"}"), ErrorCode::BadAnswer);
        row("JSON 100,000 levels deep", statusPacket(std::string(100000, '[')),
            ErrorCode::BadAnswer);
        row("JSON 60,000 levels deep", statusPacket(std::string(60000, '[')), ErrorCode::BadAnswer);
        std::string deep = R"({"description":)";
        for (int i = 0; i < 100; ++i)
            deep += R"({"extra":[)";
        deep += "\"x\"";
        for (int i = 0; i < 100; ++i)
            deep += "]}";
        row("well-formed JSON 200 levels deep", statusPacket(deep + "}"), ErrorCode::BadAnswer);
        row("cut off mid-packet", varInt(100) + std::string(10, '\0'), ErrorCode::NoConnection,
            true);
        row("hangs up without answering", "", ErrorCode::NoConnection, true);
        row("trickles one byte a second", statusPacket(kStatusJson), ErrorCode::TimedOut, false,
            true);
    }

    void hostileAnswerIsAnError() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, trickle);
        QFETCH(bool, hangUp);
        QFETCH(ErrorCode, code);
        StatusResponder::Script script;
        script.mode = trickle ? StatusResponder::Mode::Trickle : StatusResponder::Mode::Answer;
        script.reply = reply.toStdString();
        script.closeAfterReply = hangUp;
        StatusResponder responder(script);
        QElapsedTimer timer;
        timer.start();

        const ServerStatus status = ServerStatusClient().query(loopback(responder.port()), 1000ms);

        QVERIFY(!status.online);
        QVERIFY2(status.error.code == code, status.error.describe().c_str());
        QVERIFY(status.description.empty() && status.versionName.empty());
        QVERIFY2(timer.elapsed() < 1500, std::to_string(timer.elapsed()).c_str());
    }

    void pollerAsksAllServersAtOnce() {
        StatusResponder up(answering(kStatusJson));
        StatusResponder::Script silence;
        silence.mode = StatusResponder::Mode::Silent;
        StatusResponder silent(silence);
        ServerStatusPoller poller;
        QSignalSpy spy(&poller, &ServerStatusPoller::statusReady);
        QElapsedTimer timer;
        timer.start();

        poller.queryAll({{"up", loopback(up.port())},
                         {"silent", loopback(silent.port())},
                         {"closed", loopback(closedPort())}},
                        1000ms);

        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 3000);
        // One slow server holds up none of the others.
        QVERIFY2(timer.elapsed() < 1800, std::to_string(timer.elapsed()).c_str());
        std::map<QString, ServerStatus> answers;
        for (const QList<QVariant>& arguments : spy)
            answers[arguments.at(0).toString()] = arguments.at(1).value<ServerStatus>();
        QCOMPARE(answers.size(), std::size_t(3));
        QVERIFY(answers["up"].online);
        QCOMPARE(answers["up"].playersOnline, 12);
        QCOMPARE(answers["silent"].error.code, ErrorCode::TimedOut);
        QCOMPARE(answers["closed"].error.code, ErrorCode::NoConnection);
    }

    void pollerDoesNotAskTwiceAtOnce() {
        StatusResponder::Script silence;
        silence.mode = StatusResponder::Mode::Silent;
        StatusResponder silent(silence);
        ServerStatusPoller poller;
        QSignalSpy spy(&poller, &ServerStatusPoller::statusReady);

        poller.queryAll({{"a", loopback(silent.port())}}, 500ms);
        QTRY_COMPARE(silent.connections(), 1);
        poller.queryAll({{"a", loopback(silent.port())}}, 500ms);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(silent.connections(), 1);

        // Once answered, the server is asked again.
        poller.queryAll({{"a", loopback(silent.port())}}, 500ms);
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(silent.connections(), 2);
    }

    void destroyingThePollerStopsItsQueries() {
        StatusResponder::Script silence;
        silence.mode = StatusResponder::Mode::Silent;
        StatusResponder silent(silence);
        auto poller = std::make_unique<ServerStatusPoller>();
        poller->queryAll({{"a", loopback(silent.port())}}, 3000ms);
        QTRY_COMPARE(silent.connections(), 1);
        QElapsedTimer timer;
        timer.start();

        poller.reset();

        QVERIFY2(timer.elapsed() < 500, std::to_string(timer.elapsed()).c_str());
    }

    void addressIsParsed_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("explicitPort");

        QTest::newRow("name") << "play.orv.example" << true << "play.orv.example" << 25565 << false;
        QTest::newRow("name and port")
            << "play.orv.example:25570" << true << "play.orv.example" << 25570 << true;
        QTest::newRow("blanks around") << "  mc.example:1 " << true << "mc.example" << 1 << true;
        QTest::newRow("IPv4") << "10.0.0.7" << true << "10.0.0.7" << 25565 << false;
        QTest::newRow("IPv6 with port")
            << "[2001:db8::1]:25566" << true << "2001:db8::1" << 25566 << true;
        QTest::newRow("IPv6 in brackets") << "[::1]" << true << "::1" << 25565 << false;
        QTest::newRow("bare IPv6") << "2001:db8::1" << true << "2001:db8::1" << 25565 << false;
        QTest::newRow("highest port") << "a.example:65535" << true << "a.example" << 65535 << true;
        QTest::newRow("empty") << "" << false << "" << 0 << false;
        QTest::newRow("only blanks") << "   " << false << "" << 0 << false;
        QTest::newRow("empty host") << ":25565" << false << "" << 0 << false;
        QTest::newRow("port 0") << "a.example:0" << false << "" << 0 << false;
        QTest::newRow("port too big") << "a.example:65536" << false << "" << 0 << false;
        QTest::newRow("huge port") << "a.example:99999999999999999999" << false << "" << 0 << false;
        QTest::newRow("empty port") << "a.example:" << false << "" << 0 << false;
        QTest::newRow("signed port") << "a.example:+80" << false << "" << 0 << false;
        QTest::newRow("port with letters") << "a.example:80a" << false << "" << 0 << false;
        QTest::newRow("blank inside") << "a example" << false << "" << 0 << false;
        QTest::newRow("scheme") << "tcp://a.example" << false << "" << 0 << false;
        QTest::newRow("empty label") << "a..example" << false << "" << 0 << false;
        QTest::newRow("bad IPv6") << "[::g]:25565" << false << "" << 0 << false;
        QTest::newRow("unclosed bracket") << "[::1:25565" << false << "" << 0 << false;
        QTest::newRow("text after bracket") << "[::1]x" << false << "" << 0 << false;
        QTest::newRow("two colons") << "a.example:1:2" << false << "" << 0 << false;
        QTest::newRow("control byte")
            << QString::fromUtf8("a.example\x01") << false << "" << 0 << false;
    }

    void addressIsParsed() {
        QFETCH(QString, text);
        QFETCH(bool, valid);

        const auto address = ServerAddress::parse(text.toStdString());

        QCOMPARE(address.has_value(), valid);
        if (!valid)
            return;
        QTEST(QString::fromStdString(address->host), "host");
        QTEST(int(address->port), "port");
        QTEST(address->explicitPort, "explicitPort");
    }

    void srvAnswerIsParsed() {
        // A DNS answer for _minecraft._tcp.orv.example with two records; the lower priority wins.
        std::string message = bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0, 2, 0, 0, 0, 0});
        const auto name = [](std::initializer_list<const char*> labels) {
            std::string out;
            for (const char* label : labels)
                out += static_cast<char>(std::strlen(label)) + std::string(label);
            return out + '\0';
        };
        message += name({"_minecraft", "_tcp", "orv", "example"}) + bytes({0, 33, 0, 1});
        const auto record = [&](int priority, int weight, int port, const std::string& target) {
            const std::string data =
                bytes({static_cast<unsigned char>(priority >> 8),
                       static_cast<unsigned char>(priority),
                       static_cast<unsigned char>(weight >> 8), static_cast<unsigned char>(weight),
                       static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port)}) +
                target;
            return bytes({0xc0, 0x0c, 0, 33, 0, 1, 0, 0, 0x0e, 0x10, 0,
                          static_cast<unsigned char>(data.size())}) +
                   data;
        };
        message += record(20, 5, 25570, name({"backup", "orv", "example"}));
        message += record(10, 5, 25571, name({"mc", "orv", "example"}));
        const auto* data = reinterpret_cast<const unsigned char*>(message.data());

        const auto address =
            ServerStatusClient::parseSrvAnswer(data, static_cast<int>(message.size()));

        QVERIFY(address.has_value());
        QCOMPARE(address->host, std::string("mc.orv.example"));
        QCOMPARE(int(address->port), 25571);
        // Cut anywhere, the message is refused or read only as far as it is whole.
        for (std::size_t length = 0; length < message.size(); ++length)
            ServerStatusClient::parseSrvAnswer(data, static_cast<int>(length));
        QVERIFY(!ServerStatusClient::parseSrvAnswer(data, 11).has_value());
    }
};

ORV_TEST_MAIN(ServerStatusTest)
#include "tst_serverstatus.moc"
