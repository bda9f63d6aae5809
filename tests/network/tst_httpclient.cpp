/*
 * Tests HttpClient against local TestHttpServer instances using Qt Test's data-driven slots: each
 * name_data slot fills a table, and QtTest runs the matching slot once per row. A typical slot
 * registers routes on a server and makes one get, post, downloadFile or resumeDownload call. It
 * then checks the returned HttpResponse, the requests the server recorded, the files left in the
 * shared temporary folder, and the lines LogCapture caught. Several slots change process-wide
 * state (CURL_CA_BUNDLE, SSL_CERT_FILE, the file size limit, folder permissions) and set it back
 * before their checks or at scope exit.
 */
#include "BuildInfo.h"
#include "network/HttpClient.h"
#include "support/LogCapture.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stop_token>
#include <thread>

using orv::models::ErrorCode;
using orv::models::errorCodeName;
using orv::network::HeaderMap;
using orv::network::HttpClient;
using orv::network::HttpResponse;
using orv::network::TransportFailure;
using orv::test::LogCapture;
using orv::test::RecordedRequest;
using orv::test::TestCertificates;
using orv::test::TestHttpServer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orv::test::readText;
using orv::test::writeText;

namespace {

// Builds deterministic lower-case text of exactly `size` bytes. Character i is 'a' plus (i * 7 + i
// / 251) mod 26, so i = 0, 1, 2 give 'a', 'h', 'o'. From byte 251 on, the i / 251 term shifts the
// whole cycle by one letter, so the text does not repeat every 26 bytes. A body cut short, shifted
// or taken from the wrong offset therefore fails a comparison against a prefix or substring of it.
std::string pattern(std::size_t size) {
    // Every position is overwritten by the loop, so the NUL fill never reaches a caller; size 0
    // gives an empty string.
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// An HTTP date (RFC 7231) `seconds` from now.
std::string httpDateIn(std::int64_t seconds) {
    // Adds the offset to the current epoch seconds; the "date" row of retryAfterIsReported passes
    // 3600 to get an instant one hour ahead.
    const std::time_t when = std::time(nullptr) + seconds;
    std::tm utc{};
    // gmtime_r fills the caller's struct rather than shared static storage, and gives UTC, which
    // the fixed " GMT" suffix in the format requires.
    gmtime_r(&when, &utc);
    // The formatted text is 29 characters for a four-digit year (3 + 2 + 2 + 1 + 3 + 1 + 4 + 1 + 8
    // + 4), so 64 bytes leaves room for the terminator.
    char text[64];
    // The day and month abbreviations come from the C library's current LC_TIME locale; strftime
    // returns 0 and the buffer contents are unspecified if the text would not fit.
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
    // The probe server binds a port, and its destructor runs when the function returns, so the
    // returned port has no listener; a connection attempt to it is refused.
    TestHttpServer probe;
    return probe.port();
}

// Turns an ErrorCode into its readable name, so a failed QCOMPARE prints the two names instead of
// bare enum values.
QString named(ErrorCode code) {
    return QString::fromLatin1(errorCodeName(code));
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The member initialisers read the previous value and whether the variable existed before the
    // body overwrites it. The members are declared in the same order, so m_old and m_had are
    // captured first.
    ScopedEnv(const QByteArray& name, const QByteArray& value)
        : m_name(name)
        , m_old(qgetenv(name.constData()))
        , m_had(qEnvironmentVariableIsSet(name.constData())) {
        qputenv(name.constData(), value);
    }
    // qgetenv returns an empty array both for an unset variable and for one set to empty. m_had
    // tells them apart, so a variable that did not exist before is removed rather than left behind
    // as an empty string.
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name.constData(), m_old);
        else
            qunsetenv(m_name.constData());
    }

private:
    // Name of the variable this object restores on destruction.
    QByteArray m_name;
    // Value before the constructor ran; only meaningful when m_had is true.
    QByteArray m_old;
    // Whether the variable was set at all before the constructor ran.
    bool m_had;
};

} // namespace

// Each private slot is a test case that QtTest runs in declaration order. A slot with a _data
// partner runs once per row of that partner's table.
class HttpClientTest : public QObject {
    Q_OBJECT

private:
    // Created with the test object and deleted with it, so every slot shares one folder. Slots
    // that reuse a file name remove it first or afterwards, as resumeDownload,
    // retryAfterIsReported and tokenScope do.
    QTemporaryDir m_dir;
    // Joins a name under the temporary folder. The name may contain subfolders, as in "новая
    // папка/mods/f.bin", which downloadFile then has to create.
    fs::path file(const std::string& name) const {
        return fs::path(m_dir.path().toStdString()) / name;
    }

private slots:
    void requestHeaders_data();
    void requestHeaders();
    void postSendsBodyAndLogsItsLength_data();
    void postSendsBodyAndLogsItsLength();
    void statusOutcomes_data();
    void statusOutcomes();
    void transportFailures_data();
    void transportFailures();
    void wholeRequestTimeout();
    void gzipBodyIsDecoded();
    void redirectsAreFollowed();
    void connectionsAreReused();
    void connectionClosedByServerIsReplaced();
    void eachThreadKeepsItsConnection();
    void downloadWritesFileAndReportsProgress();
    void downloadWithoutProgressCallable();
    void downloadHandsOverWrittenBlocks();
    void downloadKeepsErrorPage();
    void downloadTransportFailureRemovesPartialFile();
    void downloadStallWindow_data();
    void downloadStallWindow();
    void retryAfterIsReported_data();
    void retryAfterIsReported();
    void downloadWriteFailureRemovesFile();
    void downloadUnopenableDestination();
    void downloadUncreatableFolder();
    void stopTokenAbortsTransfer();
    void resumeDownload_data();
    void resumeDownload();
    void resumeDownloadKeepsPartWhenCancelled();
    void httpsVerification_data();
    void httpsVerification();
    void tokenScope_data();
    void tokenScope();
    void getRedirectLeavesTokenBehind();
    void redirectNeverDowngrades_data();
    void redirectNeverDowngrades();
    void postRedirects_data();
    void postRedirects();
    void answerSizeLimit_data();
    void answerSizeLimit();
    void downloadStopsAtMaxBytes_data();
    void downloadStopsAtMaxBytes();
    void transportCodes_data();
    void transportCodes();
    void fullDiskIsNamed_data();
    void fullDiskIsNamed();
    void readOnlyFolderIsNamed();
};

// Columns: which call to make ("GET", "POST" or "DOWNLOAD"), the bearer token, one optional extra
// header, and the header to inspect with its expected count and value. A count of 0 pairs with an
// empty expected value.
void HttpClientTest::requestHeaders_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("extraName");
    QTest::addColumn<QString>("extraValue");
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("value");

    // The agent string carries kVersion from BuildInfo.h, so the expectation follows the built
    // version.
    QTest::newRow("user agent") << "GET"
                                << ""
                                << ""
                                << ""
                                << "User-Agent" << 1
                                << QStringLiteral("OrvLauncher/%1").arg(orv::kVersion);
    QTest::newRow("accept") << "GET"
                            << ""
                            << ""
                            << ""
                            << "Accept" << 1 << "application/json";
    QTest::newRow("no token, no authorization at all") << "GET"
                                                       << ""
                                                       << ""
                                                       << ""
                                                       << "Authorization" << 0 << "";
    QTest::newRow("token as bearer") << "GET"
                                     << "t0k"
                                     << ""
                                     << ""
                                     << "Authorization" << 1 << "Bearer t0k";
    // The extra header is spelt "accept" in lower case, yet the count of Accept is 1. The extra
    // therefore replaces the default whatever its case, instead of going out as a second header.
    QTest::newRow("lower-case accept replaces Accept") << "GET"
                                                       << ""
                                                       << "accept"
                                                       << "text/html"
                                                       << "Accept" << 1 << "text/html";
    // An extra Authorization (here in capitals) takes the place of the bearer built from the
    // token, leaving exactly one such header.
    QTest::newRow("extra replaces the bearer") << "GET"
                                               << "t0k"
                                               << "AUTHORIZATION"
                                               << "Basic eA=="
                                               << "Authorization" << 1 << "Basic eA==";
    // Sent as "X-Trace" and looked up as "x-trace"; the row expects the lookup to find it
    // regardless of case.
    QTest::newRow("extra header passes") << "GET"
                                         << ""
                                         << "X-Trace"
                                         << "42"
                                         << "x-trace" << 1 << "42";
    QTest::newRow("post content type") << "POST"
                                       << ""
                                       << ""
                                       << ""
                                       << "Content-Type" << 1 << "application/json";
    // For POST the client's application/json stays and the extra content-type is dropped, the
    // reverse of what happens to Accept in the GET rows.
    QTest::newRow("post content type wins over extra") << "POST"
                                                       << ""
                                                       << "content-type"
                                                       << "text/plain"
                                                       << "Content-Type" << 1 << "application/json";
    QTest::newRow("post bearer") << "POST"
                                 << "p"
                                 << ""
                                 << ""
                                 << "Authorization" << 1 << "Bearer p";
    // downloadFile takes no extra headers here but still sends the same default Accept as get.
    QTest::newRow("download sends accept") << "DOWNLOAD"
                                           << ""
                                           << ""
                                           << ""
                                           << "Accept" << 1 << "application/json";
    QTest::newRow("download bearer") << "DOWNLOAD"
                                     << "d"
                                     << ""
                                     << ""
                                     << "Authorization" << 1 << "Bearer d";
    QTest::newRow("download without token") << "DOWNLOAD"
                                            << ""
                                            << ""
                                            << ""
                                            << "Authorization" << 0 << "";
}

// Makes one call per row and inspects the single request the server recorded.
void HttpClientTest::requestHeaders() {
    QFETCH(QString, call);
    QFETCH(QString, token);
    QFETCH(QString, extraName);
    QFETCH(QString, extraValue);
    QFETCH(QString, header);
    QFETCH(int, count);
    QFETCH(QString, value);

    TestHttpServer server;
    server.route("GET", "/h", TestHttpServer::respond(200, "{}"));
    server.route("POST", "/h", TestHttpServer::respond(200, "{}"));
    HttpClient http;
    // tokenOrigin is the server's own root, so the token is in scope. An empty token from the
    // table must produce no Authorization header at all, not an empty one.
    http.token = token.toStdString();
    http.tokenOrigin = server.url("/");
    HeaderMap extras;
    // An empty extraName leaves the map empty, so the call sends only the client's own headers.
    if (!extraName.isEmpty())
        extras[extraName.toStdString()] = extraValue.toStdString();

    HttpResponse response;
    // Any call value other than GET and POST means downloadFile; it is served by the GET route for
    // /h.
    if (call == "GET")
        response = http.get(server.url("/h"), extras);
    else if (call == "POST")
        response = http.post(server.url("/h"), "{}", extras);
    else
        response = http.downloadFile(server.url("/h"), file("h.json").string());
    // The status check comes first, so a routing or connection problem fails here before any
    // header comparison.
    QCOMPARE(response.status_code, 200);

    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(1));
    const RecordedRequest& request = requests.front();
    // A download goes out as a plain GET, so only the POST row expects POST on the wire.
    QCOMPARE(request.method, call == "POST" ? std::string("POST") : std::string("GET"));
    // Counting the header as well as reading it catches a duplicate, which a value check alone
    // could miss. For count 0 the value check expects header() to give an empty string.
    QCOMPARE(int(request.headerCount(header.toStdString())), count);
    QCOMPARE(request.header(header.toStdString()), value.toStdString());
}

// The second row's password has non-ASCII letters, so its byte length differs from its character
// count.
void HttpClientTest::postSendsBodyAndLogsItsLength_data() {
    QTest::addColumn<QString>("body");
    QTest::newRow("empty") << "";
    QTest::newRow("json") << R"({"email":"a@b.c","password":"пароль"})";
}

void HttpClientTest::postSendsBodyAndLogsItsLength() {
    QFETCH(QString, body);
    // toStdString gives UTF-8, where each Cyrillic letter takes two bytes. The logged length
    // counts those bytes, not characters.
    const std::string bytes = body.toStdString();
    TestHttpServer server;
    server.route("POST", "/login", TestHttpServer::respond(201, R"({"ok":true})"));
    LogCapture log;
    const HttpResponse response = HttpClient().post(server.url("/login"), bytes);
    QCOMPARE(response.status_code, 201);
    QCOMPARE(response.body, std::string(R"({"ok":true})"));
    QCOMPARE(server.requests().at(0).body, bytes);
    const std::string line =
        "POST " + server.url("/login") + " (" + std::to_string(bytes.size()) + "B body)";
    // The captured log is printed only when the line is missing, to show what was logged instead.
    QVERIFY2(log.contains(spdlog::level::debug, line), log.dump().c_str());
}

// HTTP statuses are not the client's business: any of them arrives with an empty error.
void HttpClientTest::statusOutcomes_data() {
    // Success, empty, client-error and server-error statuses must all come back the same way,
    // distinguished only by status_code.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::newRow("200") << 200 << R"({"a":1})";
    QTest::newRow("204 empty") << 204 << "";
    QTest::newRow("401") << 401 << R"({"detail":"no"})";
    QTest::newRow("404") << 404 << "not here";
    QTest::newRow("503") << 503 << "busy";
}

void HttpClientTest::statusOutcomes() {
    QFETCH(int, status);
    QFETCH(QString, body);
    TestHttpServer server;
    server.route("GET", "/s", TestHttpServer::respond(status, body.toStdString()));
    LogCapture log;
    const HttpResponse response = HttpClient().get(server.url("/s"));
    QCOMPARE(response.status_code, status);
    QCOMPARE(response.body, body.toStdString());
    // No error text and no transport failure, even for 401, 404 and 503: the caller decides what a
    // status means.
    QCOMPARE(response.error, std::string());
    QCOMPARE(int(response.failure), int(TransportFailure::None));
    QVERIFY(log.contains(spdlog::level::debug, "GET " + server.url("/s")));
    // An error status from the server is not logged at error level; only the debug request line is
    // expected.
    QVERIFY2(log.messages(spdlog::level::err).empty(), log.dump().c_str());
}

// "refused" targets a port with no listener, so no status ever arrives (0). "dropped" gets a 200
// header, then the server closes after 1000 of 5000 body bytes. The status is already known, and
// the error mentions the bytes still missing.
void HttpClientTest::transportFailures_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorFragment");
    QTest::newRow("GET refused") << "GET"
                                 << "refused" << 0 << "Couldn't connect";
    QTest::newRow("POST refused") << "POST"
                                  << "refused" << 0 << "Couldn't connect";
    QTest::newRow("GET cut off") << "GET"
                                 << "dropped" << 200 << "bytes remaining";
    QTest::newRow("POST cut off") << "POST"
                                  << "dropped" << 200 << "bytes remaining";
}

void HttpClientTest::transportFailures() {
    QFETCH(QString, call);
    QFETCH(QString, failure);
    QFETCH(int, status);
    QFETCH(QString, errorFragment);

    TestHttpServer server;
    // The route is registered for every row but is only reached in the "dropped" rows; the
    // "refused" rows never contact this server.
    server.route(call.toStdString(), "/x", TestHttpServer::dropAfter(pattern(5000), 1000));
    const std::string url = failure == "refused"
                                ? "http://127.0.0.1:" + std::to_string(closedPort()) + "/x"
                                : server.url("/x");
    LogCapture log;
    const HttpResponse response =
        call == "GET" ? HttpClient().get(url) : HttpClient().post(url, "{}");
    QCOMPARE(response.status_code, status);
    QVERIFY2(response.error.find(errorFragment.toStdString()) != std::string::npos,
             response.error.c_str());
    // Both a refused connection and a cut-off body are classified as Interrupted.
    QCOMPARE(int(response.failure), int(TransportFailure::Interrupted));
    // The error log line repeats the method, the URL and the exact error text from the response.
    const std::string line = call.toStdString() + " " + url + " failed: " + response.error;
    QVERIFY2(log.contains(spdlog::level::err, line), log.dump().c_str());
}

// timeoutSeconds bounds the whole request. The server waits 5 s before answering, so an elapsed
// time under 3000 ms shows the 1 s limit ended the call, not the server. The status stays 0
// because no answer arrived.
void HttpClientTest::wholeRequestTimeout() {
    TestHttpServer server;
    server.route("GET", "/slow", server.delayed(5s, TestHttpServer::respond(200, "{}")));
    HttpClient http;
    http.timeoutSeconds = 1;
    QElapsedTimer clock;
    clock.start();
    const HttpResponse response = http.get(server.url("/slow"));
    QVERIFY2(clock.elapsed() < 3000, QByteArray::number(clock.elapsed()));
    QCOMPARE(response.status_code, 0);
    QVERIFY2(response.error.find("timed out") != std::string::npos, response.error.c_str());
}

// Two thousand spaces compress well, so the server sends far fewer bytes than the JSON holds. The
// body must still equal the uncompressed text, and the request must have advertised gzip.
void HttpClientTest::gzipBodyIsDecoded() {
    const std::string json = R"({"servers":[)" + std::string(2000, ' ') + R"(]})";
    TestHttpServer server;
    server.route("GET", "/list", TestHttpServer::respondGzip(200, json));
    const HttpResponse response = HttpClient().get(server.url("/list"));
    QCOMPARE(response.error, std::string());
    QCOMPARE(response.body, json);
    QVERIFY(server.requests().at(0).header("Accept-Encoding").find("gzip") != std::string::npos);
}

// A 301 followed by a 302 leads to the final 200. All three hops reach the server, and the caller
// only sees the last answer.
void HttpClientTest::redirectsAreFollowed() {
    TestHttpServer server;
    server.route("GET", "/old", TestHttpServer::redirect("/mid", 301));
    server.route("GET", "/mid", TestHttpServer::redirect("/new", 302));
    server.route("GET", "/new", TestHttpServer::respond(200, "here"));
    const HttpResponse response = HttpClient().get(server.url("/old"));
    QCOMPARE(response.status_code, 200);
    QCOMPARE(response.body, std::string("here"));
    QCOMPARE(server.requestCount(), std::size_t(3));
}

// Separate clients, one after another, share the connection the first one opened.
void HttpClientTest::connectionsAreReused() {
    // The server records each request's client-side port. Equal ports mean one TCP connection
    // carried all three calls, even though each call used a new HttpClient and one was a download.
    // The connection therefore outlives the client objects.
    TestHttpServer server(TestHttpServer::Connections::KeepAlive);
    server.route("GET", "/a", TestHttpServer::respond(200, "a"));
    server.route("POST", "/b", TestHttpServer::respond(200, "b"));
    QCOMPARE(HttpClient().get(server.url("/a")).body, std::string("a"));
    QCOMPARE(HttpClient().post(server.url("/b"), "{}").body, std::string("b"));
    QCOMPARE(HttpClient().downloadFile(server.url("/a"), file("reused").string()).status_code, 200);
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(3));
    QCOMPARE(requests.at(1).remotePort, requests.at(0).remotePort);
    QCOMPARE(requests.at(2).remotePort, requests.at(0).remotePort);
}

// An idle connection that the server has closed in the meantime is never used for a request.
void HttpClientTest::connectionClosedByServerIsReplaced() {
    TestHttpServer server(TestHttpServer::Connections::KeepAlive);
    server.route("GET", "/a", TestHttpServer::respond(200, "a"));
    server.route("POST", "/b", TestHttpServer::respond(200, "b"));
    // Opens the connection that the server will close while it sits idle.
    QCOMPARE(HttpClient().get(server.url("/a")).status_code, 200);
    QTest::qWait(1500); // the server's keep-alive limit is one second
    LogCapture log;
    // Must go out on a new connection (a different port) and succeed without any error-level log,
    // instead of failing on the stale one.
    const HttpResponse response = HttpClient().post(server.url("/b"), "{}");
    QCOMPARE(response.error, std::string());
    QCOMPARE(response.body, std::string("b"));
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    QVERIFY(requests.at(1).remotePort != requests.at(0).remotePort);
    QVERIFY(log.messages(spdlog::level::err).empty());
}

// A thread's next call goes out on its own connection, even while another thread is in a call
// that started after it: a download worker keeps its connection from file to file.
void HttpClientTest::eachThreadKeepsItsConnection() {
    // Two keep-alive servers. "mine" is used twice from the main thread; "other" holds one call
    // open from a second thread, so the main thread's second call starts while that call is still
    // in progress.
    TestHttpServer mine(TestHttpServer::Connections::KeepAlive);
    TestHttpServer other(TestHttpServer::Connections::KeepAlive);
    mine.route("GET", "/a", TestHttpServer::respond(200, "a"));
    other.route("GET", "/b", other.heldUntilReleased("go", TestHttpServer::respond(200, "b")));
    QCOMPARE(HttpClient().get(mine.url("/a")).status_code, 200);
    int otherStatus = 0;
    std::thread otherThread([&] { otherStatus = HttpClient().get(other.url("/b")).status_code; });
    // Waits up to 10 s until the held request has reached the other server, so the overlap is real
    // before the main thread's download starts.
    QTRY_COMPARE_WITH_TIMEOUT(other.inFlight(), 1, 10000);
    const int status = HttpClient().downloadFile(mine.url("/a"), file("kept").string()).status_code;
    // Released only after the main thread's download returns, so the held call spans it. The join
    // must precede the check of otherStatus, which the other thread writes.
    other.release("go");
    otherThread.join();
    QCOMPARE(status, 200);
    QCOMPARE(otherStatus, 200);
    const auto requests = mine.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    // The download reused the port of the main thread's first call, not a connection tied to the
    // other thread's call.
    QCOMPARE(requests.at(1).remotePort, requests.at(0).remotePort);
}

// A 300000-byte file goes to a path under two folders that do not exist yet. The test expects the
// folders created, the content written, progress ending at (size, size), and an info line naming
// the URL and path.
void HttpClientTest::downloadWritesFileAndReportsProgress() {
    const std::string content = pattern(300000);
    TestHttpServer server;
    server.route("GET", "/f.bin",
                 TestHttpServer::respond(200, content, "application/java-archive"));
    const fs::path target = file("новая папка/mods/f.bin");
    writeText(file("stale"), "x");
    // Each report is (bytes so far, total); the last must have both equal to the content size.
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    LogCapture log;
    const HttpResponse response = HttpClient().downloadFile(
        server.url("/f.bin"), target.string(),
        [&](std::int64_t now, std::int64_t total) { reports.emplace_back(now, total); });
    QCOMPARE(response.status_code, 200);
    QCOMPARE(response.error, std::string());
    // A download's content goes to the file, so the response body stays empty.
    QCOMPARE(response.body, std::string());
    QVERIFY(readText(target) == content);
    QVERIFY(!reports.empty());
    QCOMPARE(reports.back().first, std::int64_t(content.size()));
    QCOMPARE(reports.back().second, std::int64_t(content.size()));
    QVERIFY(log.contains(spdlog::level::info,
                         "Downloading " + server.url("/f.bin") + " -> " + target.string()));

    // A second download truncates what the first left.
    server.route("GET", "/f.bin", TestHttpServer::respond(200, "short"));
    // The route is replaced with a 5-byte answer. Reading back only "short" shows the earlier
    // 300000-byte file was truncated, not overwritten in place.
    QCOMPARE(HttpClient().downloadFile(server.url("/f.bin"), target.string()).status_code, 200);
    QCOMPARE(readText(target), std::string("short"));
}

// The progress callable is omitted; the call must still write the file.
void HttpClientTest::downloadWithoutProgressCallable() {
    TestHttpServer server;
    server.route("GET", "/a", TestHttpServer::respond(200, "abc", "text/plain"));
    const HttpResponse response = HttpClient().downloadFile(server.url("/a"), file("a").string());
    QCOMPARE(response.status_code, 200);
    QCOMPARE(readText(file("a")), std::string("abc"));
}

// The blocks handed to the caller are the file's content, decoded like the file.
void HttpClientTest::downloadHandsOverWrittenBlocks() {
    // The file is reached through a redirect and sent gzip-compressed. The block callable (fourth
    // argument, after an empty progress callable) must receive the decoded 700000 bytes, identical
    // to what lands in the file.
    const std::string content = pattern(700000);
    TestHttpServer server;
    server.route("GET", "/packed", TestHttpServer::respondGzip(200, content, "text/plain"));
    server.route("GET", "/moved", TestHttpServer::redirect("/packed"));
    std::string blocks;
    const HttpResponse response = HttpClient().downloadFile(
        server.url("/moved"), file("packed.txt").string(), {},
        [&](const char* data, std::size_t size) { blocks.append(data, size); });
    QCOMPARE(response.status_code, 200);
    QVERIFY(readText(file("packed.txt")) == content);
    QVERIFY(blocks == content);
}

// A 404 download still writes the server's page into the file and reports status 404. There is no
// error text, no failure kind and no error-level log, the same as get.
void HttpClientTest::downloadKeepsErrorPage() {
    TestHttpServer server;
    server.route("GET", "/gone", TestHttpServer::respond(404, "<h1>Not Found</h1>", "text/html"));
    LogCapture log;
    const HttpResponse response =
        HttpClient().downloadFile(server.url("/gone"), file("gone.jar").string());
    QCOMPARE(response.status_code, 404);
    QCOMPARE(response.error, std::string());
    QCOMPARE(int(response.failure), int(TransportFailure::None));
    QCOMPARE(readText(file("gone.jar")), std::string("<h1>Not Found</h1>"));
    QVERIFY(log.messages(spdlog::level::err).empty());
}

// The server sends a 200 header, then closes after 70000 of 200000 bytes. The partial file must be
// gone and the failure logged with the response's error. The second half repeats this against a
// port with no listener, where status stays 0.
void HttpClientTest::downloadTransportFailureRemovesPartialFile() {
    TestHttpServer server;
    server.route("GET", "/cut", TestHttpServer::dropAfter(pattern(200000), 70000));
    const fs::path target = file("cut.bin");
    LogCapture log;
    const HttpResponse response = HttpClient().downloadFile(server.url("/cut"), target.string());
    QCOMPARE(response.status_code, 200);
    QVERIFY(!response.error.empty());
    QCOMPARE(int(response.failure), int(TransportFailure::Interrupted));
    QVERIFY(!fs::exists(target));
    QVERIFY2(log.contains(spdlog::level::err,
                          "Download " + server.url("/cut") + " failed: " + response.error),
             log.dump().c_str());

    // The same target is reused; it was already removed by the first download, so its absence
    // afterwards shows no empty file was left either.
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
    const HttpResponse noServer = HttpClient().downloadFile(refused, target.string());
    QCOMPARE(noServer.status_code, 0);
    QVERIFY(!noServer.error.empty());
    QCOMPARE(int(noServer.failure), int(TransportFailure::Interrupted));
    QVERIFY(!fs::exists(target));
}

// A download has no time limit of its own; only a transfer that stops moving is abandoned.
void HttpClientTest::downloadStallWindow_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    // The row names give the rates: 100 bytes every 200 ms is 500 B/s, below the 1024 B/s
    // threshold. "stall" goes silent after 30000 bytes, and "no answer" waits 10 s before any
    // header. The 900 ms minimum shows no failure comes before the 1 s window passes.
    QTest::newRow("trickle below the threshold") << "500 B/s" << false << 900 << 3000;
    QTest::newRow("silent after the first bytes") << "stall" << false << 900 << 3000;
    QTest::newRow("silent before any answer") << "no answer" << false << 900 << 3000;
    // 400 bytes every 100 ms is 4000 B/s, above the threshold. The 12000-byte body takes about 3
    // s, three stall windows, and must succeed because no overall limit applies.
    QTest::newRow("steady trickle for three windows") << "4000 B/s" << true << 2500 << 10000;
}

void HttpClientTest::downloadStallWindow() {
    QFETCH(QString, server);
    QFETCH(bool, success);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    // Only the steady row must finish, so it gets 12000 bytes; the others get 100000, more than
    // they can deliver before the window ends them.
    const std::string body = pattern(server == "4000 B/s" ? 12000 : 100000);
    TestHttpServer http;
    if (server == "500 B/s")
        http.route("GET", "/f", http.slowBody(body, 100, 200ms));
    else if (server == "stall")
        http.route("GET", "/f", http.stallAfter(body, 30000));
    else if (server == "no answer")
        http.route("GET", "/f", http.delayed(10s, TestHttpServer::respond(200, body)));
    else
        http.route("GET", "/f", http.slowBody(body, 400, 100ms));

    HttpClient client;
    // One-second window; the expected error text below names this value and the 1024 B/s
    // threshold.
    client.stallSeconds = 1;
    const fs::path target = file("stall.bin");
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    const HttpResponse response = client.downloadFile(http.url("/f"), target.string());
    QVERIFY2(clock.elapsed() >= minMs && clock.elapsed() < maxMs,
             QByteArray::number(clock.elapsed()));
    // succeeded() must match the row; on success the file holds the whole body and nothing else is
    // checked.
    QCOMPARE(response.succeeded(), success);
    if (success) {
        QVERIFY(readText(target) == body);
        return;
    }
    // Every failing row ends with the same message and Interrupted, whether bytes trickled,
    // stopped or never started, and the file is removed.
    QCOMPARE(response.error, std::string("Transfer stalled: less than 1024 bytes/s for 1 s"));
    QCOMPARE(int(response.failure), int(TransportFailure::Interrupted));
    QVERIFY(!fs::exists(target));
    QVERIFY(log.contains(spdlog::level::err,
                         "Download " + http.url("/f") + " failed: " + response.error));
}

void HttpClientTest::retryAfterIsReported_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("atLeast");
    QTest::addColumn<int>("atMost");
    // "none" expects 0. A Retry-After of 120 is reported as 120. A date one hour ahead gives 3590
    // to 3600, which leaves room for seconds lost between formatting the date here and the client
    // parsing it.
    QTest::newRow("none") << "" << 0 << 0;
    QTest::newRow("seconds") << "120" << 120 << 120;
    QTest::newRow("date") << QString::fromStdString(httpDateIn(3600)) << 3590 << 3600;
}

void HttpClientTest::retryAfterIsReported() {
    QFETCH(QString, header);
    QFETCH(int, atLeast);
    QFETCH(int, atMost);
    TestHttpServer server;
    TestHttpServer::Handler busy = TestHttpServer::respond(503, "busy");
    if (!header.isEmpty())
        busy = TestHttpServer::withHeader("Retry-After", header.toStdString(), busy);
    server.route("GET", "/busy", busy);

    const HttpResponse api = HttpClient().get(server.url("/busy"));
    // A resumed download of the same 503 must report the same Retry-After as the plain GET.
    const HttpResponse download =
        HttpClient().resumeDownload(server.url("/busy"), file("busy.part").string());
    for (const HttpResponse& response : {api, download}) {
        QCOMPARE(response.status_code, 503);
        QVERIFY2(response.retryAfterSeconds >= atLeast && response.retryAfterSeconds <= atMost,
                 QByteArray::number(qlonglong(response.retryAfterSeconds)));
    }
    // Removed so a later slot that uses this name does not start from a leftover part.
    fs::remove(file("busy.part"));
}

// A write that fails half-way (here: beyond the process's file size limit) is a failure, and the
// truncated file goes.
void HttpClientTest::downloadWriteFailureRemovesFile() {
    // A 1 MiB body, far above the 64 KiB file size limit set below.
    TestHttpServer server;
    server.route("GET", "/big", TestHttpServer::respond(200, pattern(1 << 20), "text/plain"));
    const fs::path target = file("big.bin");

    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // Once a write passes RLIMIT_FSIZE, the kernel sends SIGXFSZ, whose default action ends the
    // process. Ignoring it makes the write fail with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, so the saved value can be restored without extra privilege.
    limited.rlim_cur = 64 * 1024;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    LogCapture log;
    const HttpResponse response = HttpClient().downloadFile(server.url("/big"), target.string());
    // The limit and the handler are restored right after the call, before any check below could
    // end the slot early.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!response.error.empty());
    QVERIFY(!fs::exists(target));
    // Only the fixed prefix is matched, because the text after "failed: " comes from the OS error.
    QVERIFY(
        log.containsFragment(spdlog::level::err, "Download " + server.url("/big") + " failed: "));
}

// The destination is an existing folder, so opening it as a file fails with EISDIR. The call
// reports Output with osError EISDIR and code Internal, and sends no request. The file is opened
// before any network traffic, and no error-level log is written.
void HttpClientTest::downloadUnopenableDestination() {
    TestHttpServer server;
    server.route("GET", "/a", TestHttpServer::respond(200, "abc"));
    const fs::path folder = file("a-folder");
    fs::create_directories(folder);
    LogCapture log;
    const HttpResponse response = HttpClient().downloadFile(server.url("/a"), folder.string());
    QCOMPARE(response.status_code, 0);
    QCOMPARE(response.error,
             "Failed to open output file: " + folder.string() + ": " + std::strerror(EISDIR));
    QCOMPARE(int(response.failure), int(TransportFailure::Output));
    QCOMPARE(response.osError, EISDIR);
    QCOMPARE(named(response.transportCode), named(ErrorCode::Internal));
    QVERIFY(log.messages(spdlog::level::err).empty());
    QCOMPARE(server.requestCount(), std::size_t(0));
    // The failed download must not remove or replace the folder that stood at the destination.
    QVERIFY(fs::is_directory(folder));
}

// The parent path passes through a regular file, so the "sub" folder cannot be created. Any
// exception escaping downloadFile is turned into a test failure instead of aborting the test run.
void HttpClientTest::downloadUncreatableFolder() {
    TestHttpServer server;
    server.route("GET", "/a", TestHttpServer::respond(200, "abc"));
    writeText(file("plain-file"), "x");
    const fs::path target = file("plain-file") / "sub" / "a.bin";
    LogCapture log;
    HttpResponse response;
    try {
        response = HttpClient().downloadFile(server.url("/a"), target.string());
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    QCOMPARE(response.status_code, 0);
    QCOMPARE(int(response.failure), int(TransportFailure::Output));
    // rfind with position 0 is a prefix test: the error must begin with the name of the folder
    // that could not be created.
    QVERIFY2(response.error.rfind(
                 "Failed to create folder " + (file("plain-file") / "sub").string(), 0) == 0,
             response.error.c_str());
    QVERIFY(log.contains(spdlog::level::err,
                         "Download " + server.url("/a") + " failed: " + response.error));
    QCOMPARE(server.requestCount(), std::size_t(0));
    // The regular file in the way keeps its content.
    QCOMPARE(readText(file("plain-file")), std::string("x"));
}

// Two routes: one is silent for 10 s before answering, the other trickles 100 bytes every 20 ms
// for 100000 bytes, about 20 s. A stop requested after 300 ms must end either one within 800 ms,
// with Cancelled and no file left.
void HttpClientTest::stopTokenAbortsTransfer() {
    TestHttpServer server;
    server.route("GET", "/stall", server.delayed(10s, TestHttpServer::respond(200, "late")));
    server.route("GET", "/trickle", server.slowBody(pattern(100000), 100, 20ms));

    for (const char* path : {"/stall", "/trickle"}) {
        std::stop_source stop;
        HttpClient http;
        http.stopToken = stop.get_token();
        const fs::path target = file("stopped.bin");
        // The jthread is declared after `stop`, so at the end of each iteration it is joined
        // before the stop_source it refers to is destroyed.
        std::jthread stopper([&stop] {
            std::this_thread::sleep_for(300ms);
            stop.request_stop();
        });
        QElapsedTimer clock;
        clock.start();
        const HttpResponse response = http.downloadFile(server.url(path), target.string());
        QVERIFY2(clock.elapsed() < 800, QByteArray::number(clock.elapsed()));
        QCOMPARE(response.error, std::string("Transfer cancelled"));
        QCOMPARE(int(response.failure), int(TransportFailure::Cancelled));
        QVERIFY(!fs::exists(target));
    }
}

// The part on disk before the call, the server's answer, and what the part holds afterwards.
void HttpClientTest::resumeDownload_data() {
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorFragment");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("bodyOffset"); // -1: the body never started
    QTest::addColumn<int>("fullLength");

    // "misplaced" answers 206 with a range starting at byte 0 while the part already holds 30000
    // bytes, so the part is emptied with an error. "too long" holds 100004 bytes, past the file's
    // end, and gets 416 with the part unchanged. "gzip" reports length 0 because the wire size
    // says nothing of the file's size.
    const int size = 100000;
    QTest::newRow("no part: a plain request") << "none"
                                              << "ranged" << 200 << ""
                                              << "body" << 0 << size;
    QTest::newRow("the part is continued with a range") << "head"
                                                        << "ranged" << 206 << ""
                                                        << "body" << 30000 << size;
    QTest::newRow("range ignored: the whole file replaces the part") << "head"
                                                                     << "whole" << 200 << ""
                                                                     << "body" << 0 << size;
    QTest::newRow("an error answer leaves the part as it was") << "head"
                                                               << "busy" << 503 << ""
                                                               << "head" << -1 << 0;
    QTest::newRow("a range answer from elsewhere empties the part")
        << "head"
        << "misplaced" << 206 << "Range answer does not continue the file"
        << "empty" << -1 << 0;
    // The server closes after 40000 bytes; the part keeps those 40000 bytes, and the start
    // callable still saw offset 0 and length 100000.
    QTest::newRow("cut off: what arrived stays") << "none"
                                                 << "cut" << 200 << "transfer closed"
                                                 << "first 40000" << 0 << size;
    QTest::newRow("a compressed body has no file length") << "none"
                                                          << "gzip" << 200 << ""
                                                          << "body" << 0 << 0;
    QTest::newRow("a part beyond the file's end is refused") << "too long"
                                                             << "ranged" << 416 << ""
                                                             << "too long" << -1 << 0;
}

void HttpClientTest::resumeDownload() {
    QFETCH(QString, kept);
    QFETCH(QString, server);
    QFETCH(int, status);
    QFETCH(QString, errorFragment);
    QFETCH(QString, after);
    QFETCH(int, bodyOffset);
    QFETCH(int, fullLength);

    const std::string body = pattern(100000);
    // Row labels for the part's bytes before and after the call; "too long" is the whole body plus
    // four extra bytes.
    const std::map<QString, std::string> contents = {{"none", ""},
                                                     {"head", body.substr(0, 30000)},
                                                     {"too long", body + "tail"},
                                                     {"body", body},
                                                     {"empty", ""},
                                                     {"first 40000", body.substr(0, 40000)}};
    TestHttpServer http;
    // The handler per row label; the row continued with a range expects rangedFile to answer 206
    // from the requested offset.
    std::map<QString, TestHttpServer::Handler> handlers = {
        {"ranged", TestHttpServer::rangedFile(body)},
        {"whole", TestHttpServer::respond(200, body, "application/octet-stream")},
        {"busy", TestHttpServer::respond(503, "busy", "text/plain")},
        {"misplaced", TestHttpServer::withHeader(
                          "Content-Range", "bytes 0-99999/100000",
                          TestHttpServer::respond(206, body, "application/octet-stream"))},
        {"cut", TestHttpServer::dropAfter(body, 40000)},
        {"gzip", TestHttpServer::respondGzip(200, body, "text/plain")}};
    http.route("GET", "/f", handlers.at(server));
    const fs::path part = file("f.part");
    // Clears what an earlier row left, since every row uses the same part name in the shared
    // folder.
    fs::remove(part);
    if (kept != "none")
        writeText(part, contents.at(kept));

    std::vector<std::pair<std::int64_t, std::int64_t>> starts;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::string written;
    LogCapture log;
    // The three callables get progress (bytes so far, total), each block as it is written, and one
    // (offset, full length) pair when the body begins.
    const HttpResponse response = HttpClient().resumeDownload(
        http.url("/f"), part.string(),
        [&](std::int64_t now, std::int64_t total) { reports.emplace_back(now, total); },
        [&](const char* data, std::size_t size) { written.append(data, size); },
        [&](std::int64_t offset, std::int64_t length) { starts.emplace_back(offset, length); });

    QCOMPARE(response.status_code, status);
    if (errorFragment.isEmpty()) {
        QCOMPARE(response.error, std::string());
    } else {
        QVERIFY2(response.error.find(errorFragment.toStdString()) != std::string::npos,
                 response.error.c_str());
        QCOMPARE(int(response.failure), int(TransportFailure::Interrupted));
    }
    // "after" names the part's expected content, for example the 30000-byte head unchanged for the
    // 503 row.
    QVERIFY(readText(part) == contents.at(after));

    const RecordedRequest request = http.requests().at(0);
    const std::size_t keptBytes = kept == "none" ? 0 : contents.at(kept).size();
    // A non-empty part asks for the rest: 30000 kept bytes give "bytes=30000-", and the too-long
    // part gives "bytes=100004-". Without a part, no Range header is sent.
    QCOMPARE(request.header("Range"),
             keptBytes ? "bytes=" + std::to_string(keptBytes) + "-" : std::string());
    // Offsets count the file's own bytes, so a range never asks for a compressed form.
    QCOMPARE(request.headerCount("Accept-Encoding"), std::size_t(keptBytes ? 0 : 1));
    // A body that never started runs none of the three callables.
    if (bodyOffset < 0) {
        QVERIFY(starts.empty());
        QVERIFY(written.empty());
        QVERIFY(reports.empty());
        return;
    }
    QCOMPARE(starts.size(), std::size_t(1));
    // The continued row expects (30000, 100000). A whole-file answer to a ranged request starts
    // again at (0, 100000).
    QCOMPARE(starts.front(), (std::pair<std::int64_t, std::int64_t>(bodyOffset, fullLength)));
    // Blocks hold only bytes received in this call; for the continued row that is the 70000 bytes
    // from offset 30000 on.
    QVERIFY(written == contents.at(after).substr(bodyOffset));
    QVERIFY(!reports.empty());
    // The last progress figure counts the whole part including kept bytes: (100000, 100000) when
    // continued, (40000, 100000) when cut off.
    QCOMPARE(reports.back(), (std::pair<std::int64_t, std::int64_t>(
                                 std::int64_t(contents.at(after).size()), fullLength)));
    if (bodyOffset > 0)
        QVERIFY(log.contains(spdlog::level::info, "Resuming " + http.url("/f") + " from byte " +
                                                      std::to_string(bodyOffset)));
    // A part that existed but was restarted from byte 0 is logged as the server sending the whole
    // file.
    if (keptBytes && bodyOffset == 0)
        QVERIFY(log.contains(spdlog::level::info, "Server sent the whole file for " +
                                                      http.url("/f") +
                                                      "; downloading it from the start"));
}

// The server trickles 1000 bytes every 20 ms. The progress callable requests a stop once 5000
// bytes have arrived. Unlike downloadFile, the cancelled part stays on disk, holding exactly the
// bytes reported so far, so a later call can continue it.
void HttpClientTest::resumeDownloadKeepsPartWhenCancelled() {
    const std::string body = pattern(100000);
    TestHttpServer server;
    server.route("GET", "/trickle", server.slowBody(body, 1000, 20ms));
    std::stop_source stop;
    HttpClient http;
    http.stopToken = stop.get_token();
    const fs::path part = file("cancelled.part");
    std::int64_t arrived = 0;
    const HttpResponse response = http.resumeDownload(server.url("/trickle"), part.string(),
                                                      [&](std::int64_t now, std::int64_t) {
                                                          arrived = now;
                                                          if (now >= 5000)
                                                              stop.request_stop();
                                                      });
    QCOMPARE(response.error, std::string("Transfer cancelled"));
    QCOMPARE(int(response.failure), int(TransportFailure::Cancelled));
    QVERIFY(arrived >= 5000);
    QVERIFY(readText(part) == body.substr(0, std::size_t(arrived)));
    fs::remove(part);
}

// Without a trust variable only the system store is used, which lacks the test CA, so verification
// fails. Either variable naming the test CA file makes both the API call and the download succeed.
void HttpClientTest::httpsVerification_data() {
    QTest::addColumn<QString>("trustVariable");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("system store only") << "" << false;
    QTest::newRow("CURL_CA_BUNDLE") << "CURL_CA_BUNDLE" << true;
    QTest::newRow("SSL_CERT_FILE") << "SSL_CERT_FILE" << true;
}

void HttpClientTest::httpsVerification() {
    QFETCH(QString, trustVariable);
    QFETCH(bool, trusted);
    TestCertificates certificates;
    QVERIFY(certificates.isValid());
    TestHttpServer server(certificates);
    QVERIFY(server.isRunning());
    server.route("GET", "/secure", TestHttpServer::respond(200, R"({"tls":true})"));
    server.route("GET", "/file", TestHttpServer::respond(200, "payload", "text/plain"));

    // Both variables are cleared first, so a value inherited from the environment cannot decide
    // the row. Only the variable a row sets is restored by ScopedEnv.
    qunsetenv("CURL_CA_BUNDLE");
    qunsetenv("SSL_CERT_FILE");
    // The ScopedEnv lives to the end of the slot, covering both calls, and exists only in rows
    // that name a variable.
    std::unique_ptr<ScopedEnv> trust;
    if (!trustVariable.isEmpty())
        trust = std::make_unique<ScopedEnv>(trustVariable.toUtf8(),
                                            QByteArray::fromStdString(certificates.caFile()));

    LogCapture log;
    const HttpResponse response = HttpClient().get(server.url("/secure"));
    const HttpResponse download =
        HttpClient().downloadFile(server.url("/file"), file("secure.txt").string());
    if (trusted) {
        QCOMPARE(response.error, std::string());
        QCOMPARE(response.status_code, 200);
        QCOMPARE(response.body, std::string(R"({"tls":true})"));
        QCOMPARE(download.status_code, 200);
        QCOMPARE(readText(file("secure.txt")), std::string("payload"));
    } else {
        QCOMPARE(response.status_code, 0);
        QVERIFY(!response.error.empty());
        // A failed certificate check is classified Other, not Interrupted.
        QCOMPARE(int(response.failure), int(TransportFailure::Other));
        QVERIFY(log.contains(spdlog::level::err,
                             "GET " + server.url("/secure") + " failed: " + response.error));
        QCOMPARE(download.status_code, 0);
        QVERIFY(!fs::exists(file("secure.txt")));
        // The handshake fails before any request is sent, so the server records none, and the
        // failed download leaves no file.
        QCOMPARE(server.requestCount(), std::size_t(0));
    }
    fs::remove(file("secure.txt"));
}

// For each call: own origin over http sends the token; another port or no origin over http does
// not; https sends it even to another origin. Two extra GET rows check a capitalised origin and
// https with no origin.
void HttpClientTest::tokenScope_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("origin"); // "server", "SERVER" (spelt in capitals), "other", "none"
    QTest::addColumn<bool>("sent");
    for (const char* call : {"GET", "POST", "DOWNLOAD"}) {
        const QString name = QString::fromLatin1(call);
        QTest::newRow(qPrintable(name + ", http, own origin")) << name << false << "server" << true;
        QTest::newRow(qPrintable(name + ", http, another port"))
            << name << false << "other" << false;
        QTest::newRow(qPrintable(name + ", http, no origin")) << name << false << "none" << false;
        QTest::newRow(qPrintable(name + ", https, another port"))
            << name << true << "other" << true;
    }
    QTest::newRow("origin compared without regard to case") << "GET" << false << "SERVER" << true;
    QTest::newRow("https, no origin") << "GET" << true << "none" << true;
}

// The token goes to its own origin and over https; plain http elsewhere never sees it.
void HttpClientTest::tokenScope() {
    QFETCH(QString, call);
    QFETCH(bool, https);
    QFETCH(QString, origin);
    QFETCH(bool, sent);
    TestCertificates certificates;
    QVERIFY(certificates.isValid());
    ScopedEnv trust("CURL_CA_BUNDLE", QByteArray::fromStdString(certificates.caFile()));
    // The row decides whether the target speaks TLS; "other" only provides a different port to use
    // as a foreign origin.
    std::unique_ptr<TestHttpServer> server =
        https ? std::make_unique<TestHttpServer>(certificates) : std::make_unique<TestHttpServer>();
    TestHttpServer other;
    server->route("GET", "/h", TestHttpServer::respond(200, "{}"));
    server->route("POST", "/h", TestHttpServer::respond(200, "{}"));

    HttpClient http;
    http.token = "t0k";
    // The origin carries the path "/api/" while the request goes to "/h", and the own-origin rows
    // still expect the token, so only the URL's origin part is compared.
    if (origin == "server")
        http.tokenOrigin = server->url("/api/");
    else if (origin == "SERVER")
        http.tokenOrigin = QString::fromStdString(server->url("/api/")).toUpper().toStdString();
    else if (origin == "other")
        http.tokenOrigin = other.url("/api/");
    HttpResponse response;
    if (call == "GET")
        response = http.get(server->url("/h"));
    else if (call == "POST")
        response = http.post(server->url("/h"), "{}");
    else
        response = http.downloadFile(server->url("/h"), file("scope.json").string());
    QCOMPARE(response.status_code, 200);
    const RecordedRequest request = server->requests().at(0);
    QCOMPARE(request.headerCount("Authorization"), std::size_t(sent ? 1 : 0));
    QCOMPARE(request.header("Authorization"), std::string(sent ? "Bearer t0k" : ""));
    fs::remove(file("scope.json"));
}

// A redirect away from the token's origin leaves the token behind.
void HttpClientTest::getRedirectLeavesTokenBehind() {
    // The API server redirects to a second server on another port, so the hop leaves the token's
    // origin.
    TestHttpServer api;
    TestHttpServer elsewhere;
    api.route("GET", "/files/a", TestHttpServer::redirect(elsewhere.url("/a")));
    elsewhere.route("GET", "/a", TestHttpServer::respond(200, "a"));
    HttpClient http;
    http.token = "t0k";
    http.tokenOrigin = api.url("/");
    const HttpResponse response = http.get(api.url("/files/a"));
    QCOMPARE(response.status_code, 200);
    // The first hop, inside the origin, carries the bearer; the redirected request to the other
    // server must carry no Authorization at all.
    QCOMPARE(api.requests().at(0).header("Authorization"), std::string("Bearer t0k"));
    QCOMPARE(elsewhere.requests().at(0).headerCount("Authorization"), std::size_t(0));
}

void HttpClientTest::redirectNeverDowngrades_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("status");
    // Covers a GET, a POST with both method-changing and method-keeping statuses, and both
    // download calls.
    QTest::newRow("GET, 302") << "GET" << 302;
    QTest::newRow("POST, 302") << "POST" << 302;
    QTest::newRow("POST, 307") << "POST" << 307;
    QTest::newRow("POST, 308") << "POST" << 308;
    QTest::newRow("download, 301") << "DOWNLOAD" << 301;
    QTest::newRow("resumed download, 302") << "RESUME" << 302;
}

// A sign-in sent over https must not be repeated in clear text because the answer says so.
void HttpClientTest::redirectNeverDowngrades() {
    // Every row redirects an https request to plain http. The call must fail with the refusal
    // message and Other, make no request to the plain server, and log the failure under its own
    // prefix.
    QFETCH(QString, call);
    QFETCH(int, status);
    TestCertificates certificates;
    QVERIFY(certificates.isValid());
    ScopedEnv trust("CURL_CA_BUNDLE", QByteArray::fromStdString(certificates.caFile()));
    TestHttpServer secure(certificates);
    TestHttpServer plain;
    // Routes are registered for both methods because downloads and resumed downloads go out as
    // GET.
    for (const char* method : {"GET", "POST"}) {
        secure.route(method, "/login", TestHttpServer::redirect(plain.url("/login"), status));
        plain.route(method, "/login", TestHttpServer::respond(200, "{}"));
    }
    HttpClient http;
    // A token is set but no origin; with no origin the token can still go out over https (see
    // tokenScope), which is what a downgrade would carry into clear text.
    http.token = "t0k";
    LogCapture log;
    const std::string url = secure.url("/login");
    const std::string password = R"({"email":"a@b.c","password":"secret"})";
    HttpResponse response;
    // The "Download" prefix is kept for both download calls; GET and POST overwrite it with their
    // own.
    std::string failureLine = "Download " + url + " failed: ";
    if (call == "GET") {
        response = http.get(url);
        failureLine = "GET " + url + " failed: ";
    } else if (call == "POST") {
        response = http.post(url, password);
        failureLine = "POST " + url + " failed: ";
    } else if (call == "DOWNLOAD") {
        response = http.downloadFile(url, file("login").string());
    } else {
        response = http.resumeDownload(url, file("login.part").string());
    }
    QCOMPARE(response.error, std::string("Redirect from https to http refused"));
    QCOMPARE(int(response.failure), int(TransportFailure::Other));
    QVERIFY(!response.succeeded());
    QVERIFY2(log.contains(spdlog::level::err, failureLine + response.error), log.dump().c_str());
    QCOMPARE(secure.requestCount(), std::size_t(1));
    QCOMPARE(plain.requestCount(), std::size_t(0));
    fs::remove(file("login"));
    fs::remove(file("login.part"));
}

void HttpClientTest::postRedirects_data() {
    QTest::addColumn<QString>("target"); // "same host", "same host, other port", "other host"
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("followed");
    // For each redirect status, the same host is followed and another host name is refused; one
    // extra row sends a 307 to another port on the same host.
    for (int status : {301, 302, 303, 307, 308}) {
        const QString code = QString::number(status);
        QTest::newRow(qPrintable("same host, " + code)) << "same host" << status << true;
        QTest::newRow(qPrintable("other host, " + code)) << "other host" << status << false;
    }
    QTest::newRow("same host, other port, 307") << "same host, other port" << 307 << true;
}

// A POST keeps its body through redirects on its own host, and is never sent to another.
void HttpClientTest::postRedirects() {
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(bool, followed);
    TestHttpServer api;
    TestHttpServer other;
    // The default target keeps the POST on the same server, under a new path.
    std::string location = api.url("/v2/login");
    if (target == "same host, other port")
        location = other.url("/v2/login");
    else if (target == "other host")
        location = "http://localhost:" + std::to_string(other.port()) + "/v2/login";
    api.route("POST", "/login", TestHttpServer::redirect(location, status));
    for (TestHttpServer* server : {&api, &other})
        server->route("POST", "/v2/login", TestHttpServer::respond(200, R"({"ok":1})"));
    HttpClient http;
    http.token = "t0k";
    http.tokenOrigin = api.url("/");
    const std::string body = R"({"email":"a@b.c","password":"secret"})";
    LogCapture log;
    const HttpResponse response = http.post(api.url("/login"), body);

    const std::size_t otherRequests = other.requestCount();
    // A refused redirect returns the redirect's own status with the refusal as error. The API
    // server saw only the first POST, and the other server saw nothing.
    if (!followed) {
        QCOMPARE(response.error, std::string("Redirect to another host refused: localhost"));
        QCOMPARE(response.status_code, status);
        QVERIFY(!response.succeeded());
        QVERIFY(log.contains(spdlog::level::err,
                             "POST " + api.url("/login") + " failed: " + response.error));
        QCOMPARE(otherRequests, std::size_t(0));
        QCOMPARE(api.requestCount(), std::size_t(1));
        return;
    }
    QCOMPARE(response.error, std::string());
    QCOMPARE(response.status_code, 200);
    QCOMPARE(response.body, std::string(R"({"ok":1})"));
    // Same host lands as the API server's second request; other port lands as the other server's
    // first.
    const RecordedRequest landed =
        (target == "same host" ? api.requests().at(1) : other.requests().at(0));
    QCOMPARE(landed.method, std::string("POST"));
    QCOMPARE(landed.path, std::string("/v2/login"));
    // The body and the JSON content type survive every status in the followed rows, including 301,
    // 302 and 303.
    QCOMPARE(landed.body, body);
    QCOMPARE(landed.header("Content-Type"), std::string("application/json"));
    // Another port is another origin: the body may follow on the same host, the token not.
    QCOMPARE(landed.headerCount("Authorization"), std::size_t(target == "same host" ? 1 : 0));
}

void HttpClientTest::answerSizeLimit_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("answer"); // "at the limit", "announced", "endless", "compressed"
    QTest::addColumn<bool>("accepted");
    QTest::newRow("GET at the limit") << "GET"
                                      << "at the limit" << true;
    QTest::newRow("GET announced beyond") << "GET"
                                          << "announced" << false;
    QTest::newRow("GET endless") << "GET"
                                 << "endless" << false;
    QTest::newRow("GET compressed beyond") << "GET"
                                           << "compressed" << false;
    QTest::newRow("POST endless") << "POST"
                                  << "endless" << false;
}

// No API answer comes near 16 MiB; a server that sends more is refused before memory runs out.
void HttpClientTest::answerSizeLimit() {
    QFETCH(QString, call);
    QFETCH(QString, answer);
    QFETCH(bool, accepted);
    // kMaxAnswerBytes is 16777216, as the refusal message below spells out.
    const std::size_t limit = HttpClient::kMaxAnswerBytes;
    TestHttpServer server;
    TestHttpServer::Handler handler;
    // Exactly the limit is accepted, and one byte more with the length announced is refused. An
    // endless body in 64 KiB pieces is refused too. The compressed row is small on the wire but
    // decodes to one byte over, so the limit applies to decoded bytes.
    if (answer == "at the limit")
        handler = TestHttpServer::respond(200, std::string(limit, 'a'));
    else if (answer == "announced")
        handler = TestHttpServer::respond(200, std::string(limit + 1, 'a'));
    else if (answer == "compressed")
        handler = TestHttpServer::respondGzip(200, std::string(limit + 1, ' '));
    else
        handler = server.endlessBody(std::string(64 * 1024, ' '));
    server.route(call.toStdString(), "/big", handler);
    LogCapture log;
    const HttpResponse response = call == "GET" ? HttpClient().get(server.url("/big"))
                                                : HttpClient().post(server.url("/big"), "{}");
    if (accepted) {
        QCOMPARE(response.error, std::string());
        QCOMPARE(response.body.size(), limit);
        return;
    }
    QCOMPARE(response.error, std::string("Answer larger than 16777216 bytes refused"));
    QCOMPARE(int(response.failure), int(TransportFailure::Other));
    // A refused answer returns no partial body.
    QVERIFY(response.body.empty());
    QVERIFY(log.contains(spdlog::level::err, call.toStdString() + " " + server.url("/big") +
                                                 " failed: " + response.error));
}

void HttpClientTest::downloadStopsAtMaxBytes_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("answer"); // "announced", "endless", "exact"
    QTest::newRow("download, announced") << "DOWNLOAD"
                                         << "announced";
    QTest::newRow("download, endless") << "DOWNLOAD"
                                       << "endless";
    QTest::newRow("download, exact size") << "DOWNLOAD"
                                          << "exact";
    QTest::newRow("resumed, announced") << "RESUME"
                                        << "announced";
    QTest::newRow("resumed, endless") << "RESUME"
                                      << "endless";
    QTest::newRow("resumed, exact size") << "RESUME"
                                         << "exact";
}

// A file stops at its limit: nothing beyond it is ever written, and a refused one leaves nothing.
void HttpClientTest::downloadStopsAtMaxBytes() {
    QFETCH(QString, call);
    QFETCH(QString, answer);
    // kLimit is 32768 bytes: the "exact" rows send exactly that much, and "announced" sends 1 MiB.
    constexpr std::int64_t kLimit = 32 * 1024;
    TestHttpServer server;
    server.route("GET", "/f",
                 answer == "endless"
                     ? server.endlessBody(pattern(16 * 1024))
                     : TestHttpServer::respond(200, pattern(answer == "exact" ? kLimit : 1 << 20),
                                               "application/octet-stream"));
    HttpClient http;
    // maxBytes caps what a download may write; the refusal message below quotes it.
    http.maxBytes = kLimit;
    const fs::path target = file(call == "RESUME" ? "f.part" : "f");
    std::int64_t written = 0;
    // Counts the bytes handed to the block callable, so it can be checked that none beyond the
    // limit ever passed through.
    const auto count = [&](const char*, std::size_t size) {
        written += std::int64_t(size);
    };
    const HttpResponse response =
        call == "RESUME" ? http.resumeDownload(server.url("/f"), target.string(), {}, count)
                         : http.downloadFile(server.url("/f"), target.string(), {}, count);
    if (answer == "exact") {
        QCOMPARE(response.error, std::string());
        QCOMPARE(std::int64_t(fs::file_size(target)), kLimit);
    } else {
        QCOMPARE(response.error, std::string("File larger than the expected 32768 bytes"));
        QCOMPARE(int(response.failure), int(TransportFailure::Other));
        // A refused file may be absent or left empty, but never holds any of the body.
        QVERIFY(!fs::exists(target) || fs::file_size(target) == 0);
    }
    // Holds for every row: even in the endless rows, no block past the limit reaches the caller.
    QVERIFY2(written <= kLimit, QByteArray::number(qlonglong(written)));
    fs::remove(target);
}

// Every failed exchange says what kind of failure it was, whichever call met it.
void HttpClientTest::transportCodes_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("code");
    // For each of three calls, a refused connection and a cut-off body give NoConnection, an
    // unknown certificate gives TlsRefused, and a stop gives Cancelled. Single rows cover timeout,
    // stall, size limits and a refused redirect.
    for (const char* call : {"GET", "DOWNLOAD", "RESUME"}) {
        const auto row = [call](const char* situation, ErrorCode code) {
            QTest::addRow("%s %s", call, situation) << call << situation << named(code);
        };
        row("refused", ErrorCode::NoConnection);
        row("cut off", ErrorCode::NoConnection);
        row("untrusted certificate", ErrorCode::TlsRefused);
        row("cancelled", ErrorCode::Cancelled);
    }
    QTest::newRow("GET whole-request timeout") << "GET"
                                               << "slow" << named(ErrorCode::TimedOut);
    QTest::newRow("DOWNLOAD stalled") << "DOWNLOAD"
                                      << "stall" << named(ErrorCode::TimedOut);
    QTest::newRow("RESUME stalled") << "RESUME"
                                    << "stall" << named(ErrorCode::TimedOut);
    QTest::newRow("GET answer too large") << "GET"
                                          << "too large" << named(ErrorCode::BadAnswer);
    QTest::newRow("DOWNLOAD outgrows its size") << "DOWNLOAD"
                                                << "too large" << named(ErrorCode::BadAnswer);
    QTest::newRow("RESUME outgrows its size") << "RESUME"
                                              << "too large" << named(ErrorCode::BadAnswer);
    QTest::newRow("POST redirect to another host") << "POST"
                                                   << "redirect" << named(ErrorCode::Refused);
}

void HttpClientTest::transportCodes() {
    QFETCH(QString, call);
    QFETCH(QString, situation);
    QFETCH(QString, code);

    // Certificates are made for every row, but only the certificate row serves https. Clearing
    // both trust variables keeps the test CA untrusted there.
    TestCertificates certificates;
    QVERIFY(certificates.isValid());
    std::unique_ptr<TestHttpServer> server = situation == "untrusted certificate"
                                                 ? std::make_unique<TestHttpServer>(certificates)
                                                 : std::make_unique<TestHttpServer>();
    qunsetenv("CURL_CA_BUNDLE");
    qunsetenv("SSL_CERT_FILE");
    const std::string body = pattern(200000);
    std::string url = server->url("/x");
    HttpClient client;
    // Every row's client carries the token, but only the "cancelled" row requests a stop.
    std::stop_source stop;
    client.stopToken = stop.get_token();
    // Empty unless the "cancelled" row starts it. It is declared after `stop`, so it is joined
    // before the stop_source it captures is destroyed.
    std::jthread stopper;
    if (situation == "refused") {
        url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
    } else if (situation == "cut off") {
        server->route(call == "POST" ? "POST" : "GET", "/x",
                      TestHttpServer::dropAfter(body, 70000));
    } else if (situation == "cancelled") {
        // The server stays silent for 10 s, so the stop after 200 ms always arrives before any
        // answer.
        server->route("GET", "/x", server->delayed(10s, TestHttpServer::respond(200, body)));
        stopper = std::jthread([&stop] {
            std::this_thread::sleep_for(200ms);
            stop.request_stop();
        });
    } else if (situation == "slow") {
        client.timeoutSeconds = 1;
        server->route("GET", "/x", server->delayed(5s, TestHttpServer::respond(200, "{}")));
    } else if (situation == "stall") {
        client.stallSeconds = 1;
        // 3000 bytes arrive, then nothing, so the 1 s window ends the download.
        server->route("GET", "/x", server->stallAfter(body, 3000));
    } else if (situation == "too large") {
        client.maxBytes = 1000;
        // GET gets one byte more than kMaxAnswerBytes, so it meets the answer limit. Downloads get
        // 200000 bytes against a maxBytes of 1000.
        const std::size_t size = call == "GET" ? HttpClient::kMaxAnswerBytes + 1 : body.size();
        server->route("GET", "/x", TestHttpServer::respond(200, pattern(size)));
    } else if (situation == "redirect") {
        // Redirects the POST to the same port under the name "localhost", which counts as another
        // host and is refused.
        server->route("POST", "/x",
                      TestHttpServer::redirect(
                          "http://localhost:" + std::to_string(server->port()) + "/y", 307));
    } else {
        // Reached by the certificate row, whose https route would answer 200 if the certificate
        // were accepted.
        server->route("GET", "/x", TestHttpServer::respond(200, body));
    }

    const fs::path target = file("coded.bin");
    fs::remove(target);
    HttpResponse response;
    if (call == "GET")
        response = client.get(url);
    else if (call == "POST")
        response = client.post(url, "{}");
    else if (call == "DOWNLOAD")
        response = client.downloadFile(url, target.string());
    else
        response = client.resumeDownload(url, target.string());
    QVERIFY(!response.error.empty());
    QCOMPARE(named(response.transportCode), code);
    // These failures come from the network or the client's own limits, so no OS error number is
    // attached.
    QCOMPARE(response.osError, 0);
    fs::remove(target);
}

// A destination that takes no more bytes names the reason, whether a block of the body or the
// final flush of a short one met it. /dev/full refuses every write with ENOSPC; the download
// reaches it through a link in place of its file.
void HttpClientTest::fullDiskIsNamed_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("size");
    for (const char* call : {"DOWNLOAD", "RESUME"}) {
        // 100 bytes leave the failure for the final flush, while 1000000 bytes meet it on a block
        // of the body.
        QTest::addRow("%s short body", call) << call << 100;
        QTest::addRow("%s long body", call) << call << 1000000;
    }
}

void HttpClientTest::fullDiskIsNamed() {
    QFETCH(QString, call);
    QFETCH(int, size);
    TestHttpServer server;
    server.route("GET", "/f", TestHttpServer::respond(200, pattern(size), "text/plain"));
    const fs::path link = file("full.bin");
    fs::remove(link);
    // A write through this link goes to /dev/full and fails with ENOSPC, whatever the free space
    // is.
    fs::create_symlink("/dev/full", link);
    LogCapture log;
    const HttpResponse response =
        call == "DOWNLOAD" ? HttpClient().downloadFile(server.url("/f"), link.string())
                           : HttpClient().resumeDownload(server.url("/f"), link.string());
    // The error names the path the caller gave (the link), followed by the system's text for
    // ENOSPC.
    QCOMPARE(response.error, "Cannot write " + link.string() + ": " + std::strerror(ENOSPC));
    QCOMPARE(named(response.transportCode), named(ErrorCode::DiskFull));
    QCOMPARE(response.osError, ENOSPC);
    QCOMPARE(int(response.failure), int(TransportFailure::Output));
    QVERIFY2(log.contains(spdlog::level::err,
                          "Download " + server.url("/f") + " failed: " + response.error),
             log.dump().c_str());
    // The failed download removes its own file, the link; the device it pointed to must still be
    // there.
    QVERIFY(fs::exists("/dev/full"));
    fs::remove(link);
}

void HttpClientTest::readOnlyFolderIsNamed() {
    // Root ignores the folder's permission bits, so the write would succeed and the expectations
    // could not hold.
    if (geteuid() == 0)
        QSKIP("root writes into a read-only folder regardless of its permissions");
    TestHttpServer server;
    server.route("GET", "/f", TestHttpServer::respond(200, "abc", "text/plain"));
    const fs::path folder = file("read-only");
    fs::create_directories(folder);
    // Owner may list and enter the folder but not create files in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path target = folder / "f.bin";
    const HttpResponse download = HttpClient().downloadFile(server.url("/f"), target.string());
    const HttpResponse resume =
        HttpClient().resumeDownload(server.url("/f"), target.string() + ".part");
    // Write permission is restored before the checks, so the temporary folder can still be deleted
    // even if a check ends the slot.
    fs::permissions(folder, fs::perms::owner_all);
    for (const HttpResponse& response : {download, resume}) {
        // Both calls report NoPermission with EACCES and the system's text for it, and neither
        // contacted the server, since the file is opened first.
        QCOMPARE(named(response.transportCode), named(ErrorCode::NoPermission));
        QCOMPARE(response.osError, EACCES);
        QVERIFY2(response.error.find(std::strerror(EACCES)) != std::string::npos,
                 response.error.c_str());
    }
    QCOMPARE(server.requestCount(), std::size_t(0));
}

ORV_TEST_MAIN(HttpClientTest)
#include "tst_httpclient.moc"
