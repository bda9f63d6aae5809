/*
 * Runs ServerStatusClient, ServerStatusPoller and ServerAddress::parse against StatusResponder, a
 * local server that follows a Script. A Script can make it answer, stay silent or trickle, delay
 * or replace the pong, and hang up, and the responder records the handshake and how many
 * connections it accepted. Each query test builds a Script, starts the responder, points the
 * client at its loopback port and checks the ServerStatus that comes back: the online flag, the
 * ErrorCode, the parsed fields and, through QElapsedTimer, how long the wait lasted. Lambdas
 * passed to the client take the place of the SRV lookup, so tests can count calls and choose the
 * target. The poller tests read statusReady through QSignalSpy, and the last two tests feed
 * address text and a hand-built DNS answer straight to the static parsers.
 */
#include "network/ServerAddress.h"
#include "network/ServerStatusClient.h"
#include "network/ServerStatusPoller.h"
#include "platform/FileDescriptor.h"
#include "support/StatusResponder.h"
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
using orv::test::answering;
using orv::test::closedPort;
using orv::test::packet;
using orv::test::statusPacket;
using orv::test::StatusResponder;
using orv::test::varInt;
using namespace std::chrono_literals;

// Registers ErrorCode with Qt's meta-type system, which QTest::addColumn<ErrorCode> in
// hostileAnswerIsAnError_data needs before a column can hold the expected code.
Q_DECLARE_METATYPE(ErrorCode)

namespace {

// Builds a string from raw byte values, so bytes such as 0x00 and 0xff go into a reply without
// escapes; a std::string built from a plain literal would stop at the first zero byte.
std::string bytes(std::initializer_list<unsigned char> list) {
    return std::string(list.begin(), list.end());
}

// Addresses the responder on the IPv4 loopback interface, so queries built with this stay on the
// local machine.
ServerAddress loopback(int port) {
    return ServerAddress{"127.0.0.1", static_cast<std::uint16_t>(port), true};
}

const char* kStatusJson =
    R"({"version":{"name":"1.20.1","protocol":763},"players":{"max":100,"online":12},)"
    R"("description":"\u00a7aOrv \u00a7lSurvival\u00a7r: welcome"})";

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
        // Description given as a chat component. Its text comes first, then each entry of extra in
        // order: a plain string as itself and a nested object through its own extra. The expected
        // text therefore joins "Orv", " Замок", " 2" and "!" with the codes removed.
        QTest::newRow("chat component with extra")
            << QByteArray(
                   R"({"version":{"name":"Paper 1.21"},"players":{"max":20,"online":0},)"
                   R"("description":{"text":"§6Orv","extra":[{"text":" §lЗамок","bold":true},)"
                   R"(" 2", {"extra":[{"text":"!"}]}]}})")
            << 0 << 20 << "Paper 1.21" << QString::fromUtf8("Orv Замок 2!");
        // Fields of the wrong JSON type give zero counts and empty strings instead of an error,
        // and the negative online count -3 also reads as 0; the status still counts as online.
        QTest::newRow("wrong types count as absent")
            << QByteArray(R"({"version":5,"players":{"max":"many","online":-3},"description":7})")
            << 0 << 0 << ""
            << "";
        // 1e300 is far beyond int, so max is capped at INT_MAX, and 12.0, though written with a
        // fraction, reads as 12.
        QTest::newRow("counts beyond int are capped")
            << QByteArray(R"({"players":{"max":1e300,"online":12.0}})") << 12 << INT_MAX << ""
            << "";
    }

    // Besides the parsed fields, checks what the client sent in its handshake: the host as given,
    // the responder's own port and next state 1.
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

    // The responder holds back the pong for 300 ms, so a ping of at least 300 ms shows that pingMs
    // is timed across the ping and its pong; the bound of 1500 leaves room for a slow machine.
    void pingIsTheRoundTrip() {
        auto script = answering(kStatusJson);
        script.pongDelay = 300ms;
        StatusResponder responder(script);

        const ServerStatus status = ServerStatusClient().query(loopback(responder.port()));

        QVERIFY2(status.online, status.error.describe().c_str());
        QVERIFY2(status.pingMs >= 300 && status.pingMs < 1500,
                 std::to_string(status.pingMs).c_str());
    }

    // Each row spoils only the ping after a good status reply: the server hangs up, answers with a
    // pong whose payload the test sets to the text 12345678, or sends bytes that form no packet.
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

    // The status must still be online with its player count, and pingMs need only lie between 0
    // and 999 ms, inside the 1000 ms limit given to query.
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

    // The lookup counts its calls and sends the client to the responder. The query must call it
    // once, with the host as parsed, while the handshake still carries that name and the default
    // port 25565 rather than the port the lookup returned.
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

    // This lookup would lead to a closed port, so the query succeeds only if an address with an
    // explicit port never reaches the lookup, which the zero count confirms.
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

    // The lookup spins until release is stopped and then finds nothing. query must still give up
    // with TimedOut at its 500 ms limit, well inside a second.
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
        // Lets the lookup end if it is still spinning after query has returned, instead of looping
        // for the rest of the run.
        release.request_stop();

        QCOMPARE(status.error.code, ErrorCode::TimedOut);
        QVERIFY(!status.online);
        QVERIFY2(timer.elapsed() < 1000, std::to_string(timer.elapsed()).c_str());
    }

    // Silent mode accepts the connection but never answers. Called without a limit, query gives up
    // on its own, and pingMs stays at -1 because no answer came.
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
        // A window of 2900 to 3500 ms pins the default limit near three seconds, neither cut short
        // nor waited out much longer.
        QVERIFY2(timer.elapsed() >= 2900 && timer.elapsed() < 3500,
                 std::to_string(timer.elapsed()).c_str());
    }

    // A refused connection must be reported as NoConnection at once, in under 500 ms, rather than
    // after waiting out the default limit.
    void closedPortIsNoConnection() {
        QElapsedTimer timer;
        timer.start();

        const ServerStatus status = ServerStatusClient().query(loopback(closedPort()));

        QCOMPARE(status.error.code, ErrorCode::NoConnection);
        QVERIFY(!status.online);
        QVERIFY2(timer.elapsed() < 500, std::to_string(timer.elapsed()).c_str());
    }

    // With a 3000 ms limit and a silent server, only the stop token can end the query early, and
    // it must then return Cancelled within a second.
    void stopEndsTheWait() {
        StatusResponder::Script script;
        script.mode = StatusResponder::Mode::Silent;
        StatusResponder responder(script);
        std::stop_source stop;
        // The thread also watches its own token. If query returns before any connection is seen,
        // the jthread destructor's stop request ends this loop, so the join does not hang.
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

    // Each row is a reply that must make the query fail with the given code. The rows cover
    // malformed lengths and VarInts, packets whose fields disagree, bad or too-deep JSON, a
    // hang-up, and a reply too slow for the limit.
    void hostileAnswerIsAnError_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("trickle");
        QTest::addColumn<bool>("hangUp");
        QTest::addColumn<ErrorCode>("code");

        // The lambda takes code before the flags, with hangUp ahead of trickle, but streams the
        // columns in their declared order: reply, trickle, hangUp, code. Keep the two in step when
        // adding a row.
        const auto row = [](const char* name, const std::string& reply, ErrorCode code,
                            bool hangUp = false, bool trickle = false) {
            QTest::newRow(name) << QByteArray::fromStdString(reply) << trickle << hangUp << code;
        };
        row("huge length", bytes({0xff, 0xff, 0xff, 0xff, 0x07}) + "xx", ErrorCode::BadAnswer);
        row("endless VarInt", std::string(100000, '\xff'), ErrorCode::BadAnswer);
        row("negative length", bytes({0xff, 0xff, 0xff, 0xff, 0x0f}), ErrorCode::BadAnswer);
        row("zero length", bytes({0x00}), ErrorCode::BadAnswer);
        // A status packet whose JSON string is 70000 bytes long is refused, so the size of an
        // answer is bounded somewhere below that.
        row("length over 64 KiB", statusPacket("\"" + std::string(70000, 'a') + "\""),
            ErrorCode::BadAnswer);
        // The packet itself is whole: packet id 0, then a JSON length of 1000, yet only two bytes
        // follow.
        row("JSON length beyond its packet", packet(std::string(1, '\0') + varInt(1000) + "{}"),
            ErrorCode::BadAnswer);
        row("negative JSON length", packet(std::string(1, '\0') + varInt(0xffffffffu) + "{}"),
            ErrorCode::BadAnswer);
        row("endless VarInt in the packet", packet(std::string(1, '\0') + std::string(20, '\xff')),
            ErrorCode::BadAnswer);
        // The declared JSON length 2 covers only {}, so the trailing junk must be an error rather
        // than ignored.
        row("bytes after the JSON", packet(std::string(1, '\0') + varInt(2) + "{}junk"),
            ErrorCode::BadAnswer);
        row("wrong packet id", packet(std::string(1, '\x05') + varInt(2) + "{}"),
            ErrorCode::BadAnswer);
        row("invalid JSON", statusPacket(R"({"players":{"online":1,)"), ErrorCode::BadAnswer);
        row("JSON not an object", statusPacket(R"(["players"])"), ErrorCode::BadAnswer);
        row("invalid UTF-8", statusPacket("{\"description\":\"\xff\xfe\"}"), ErrorCode::BadAnswer);
        // Unbalanced brackets at two great depths check that nesting this deep ends in BadAnswer.
        row("JSON 100,000 levels deep", statusPacket(std::string(100000, '[')),
            ErrorCode::BadAnswer);
        row("JSON 60,000 levels deep", statusPacket(std::string(60000, '[')), ErrorCode::BadAnswer);
        // Each round opens an object and an array, so 100 rounds nest 200 levels under the outer
        // object; even balanced and well-formed, that depth is refused.
        std::string deep = R"({"description":)";
        for (int i = 0; i < 100; ++i)
            deep += R"({"extra":[)";
        deep += "\"x\"";
        for (int i = 0; i < 100; ++i)
            deep += "]}";
        row("well-formed JSON 200 levels deep", statusPacket(deep + "}"), ErrorCode::BadAnswer);
        // The length 100 announces more than the 10 bytes sent before the hang-up, and that counts
        // as NoConnection, not BadAnswer.
        row("cut off mid-packet", varInt(100) + std::string(10, '\0'), ErrorCode::NoConnection,
            true);
        row("hangs up without answering", "", ErrorCode::NoConnection, true);
        // Trickle sends a whole valid packet one byte a second, so each read makes progress, but
        // the 1000 ms limit must cut off the query as a whole.
        row("trickles one byte a second", statusPacket(kStatusJson), ErrorCode::TimedOut, false,
            true);
    }

    // Besides the code, each row checks that a failed answer leaves description and versionName
    // empty and ends within 1500 ms, given a 1000 ms limit.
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

    // An answering, a silent and a closed server are queried together with a 1000 ms limit. All
    // three results must arrive within 1800 ms, which holds only if the silent server's wait
    // overlaps the others.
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
        // Each statusReady emission carries the server's name and its ServerStatus; keying by name
        // makes the checks independent of the order of arrival.
        for (const QList<QVariant>& arguments : spy)
            answers[arguments.at(0).toString()] = arguments.at(1).value<ServerStatus>();
        QCOMPARE(answers.size(), std::size_t(3));
        QVERIFY(answers["up"].online);
        QCOMPARE(answers["up"].playersOnline, 12);
        QCOMPARE(answers["silent"].error.code, ErrorCode::TimedOut);
        QCOMPARE(answers["closed"].error.code, ErrorCode::NoConnection);
    }

    // A second queryAll for a name whose query is still pending opens no new connection and adds
    // no result. Only after the result for "a" arrives, here by timing out at 500 ms, does a third
    // call connect again.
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

    // The pending query has a 3000 ms limit against a silent server, so a destruction that takes
    // under 500 ms shows the poller's destructor stops that query instead of waiting it out.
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

    // The rows show the rules: blanks around the text are trimmed, and the port defaults to 25565
    // with explicitPort false. A given port must be plain digits from 1 to 65535, and an IPv6 host
    // goes in brackets when a port follows. A bare IPv6 address is taken whole, while a name with
    // two colons is refused.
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

    // For rows that must fail, only the missing value is checked; their host, port and
    // explicitPort columns are never read.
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
        // Encodes a name as labels, each led by its length byte, and ends it with a zero byte.
        const auto name = [](std::initializer_list<const char*> labels) {
            std::string out;
            for (const char* label : labels)
                out += static_cast<char>(std::strlen(label)) + std::string(label);
            return out + '\0';
        };
        message += name({"_minecraft", "_tcp", "orv", "example"}) + bytes({0, 33, 0, 1});
        // Priority, weight and port go in as two bytes each, high byte first, followed by the
        // target name. The data length fills the last two bytes of the fixed prefix with a zero
        // high byte, so data must stay under 256 bytes.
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
        // The priority-20 record comes first in the message, so picking mc.orv.example shows the
        // choice follows priority, not position.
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
        // Eleven bytes is one short of the 12-byte header built above, so nothing can be read.
        QVERIFY(!ServerStatusClient::parseSrvAnswer(data, 11).has_value());
    }
};

ORV_TEST_MAIN(ServerStatusTest)
#include "tst_serverstatus.moc"
