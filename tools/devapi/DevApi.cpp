#include "DevApi.h"

#include "ByteRange.h"
#include "core/ManifestManager.h"
#include "models/PackManifest.h"
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using orv::platform::utf8Path;

namespace orv::devapi {

namespace {

// Each pooled thread answers one request at a time, and a delayed or throttled request holds its
// thread for the whole wait, so at most this many such requests run at once.
constexpr int kServerThreads = 32;
// Read size per provider call when there is no throttling.
constexpr std::size_t kPieceSize = 256 * 1024;
// Throttled pieces are also capped by rate/20 (see sendFile), so they stay small enough for a
// smooth rate.
constexpr std::size_t kMaxThrottledPiece = 16 * 1024;
const char* const kJson = "application/json; charset=utf-8";
const char* const kDownloadPage = "https://orv.example/download";

// User-facing error texts of the JSON "error" member. They are sent as they stand, and clients
// show them rather than parse them.
const char* const kWrongCredentials = "Неверный e-mail или пароль";
const char* const kTooManyAttempts = "Слишком много попыток. Попробуйте через минуту.";
const char* const kSignInRequired = "Требуется вход в аккаунт";
const char* const kSessionOver = "Сессия истекла, войдите снова";
const char* const kBadRequest = "Некорректный запрос";
const char* const kUnknownServer = "Сервер не найден";

// Sets the status and a compact JSON body. The replace handler turns invalid UTF-8 into U+FFFD
// instead of throwing from dump().
void answer(httplib::Response& response, int status, const json& body) {
    response.status = status;
    // Text from the command line may not be valid UTF-8; it must not end the answer.
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

// The token pair in the shape that both login and refresh answer with.
json tokensJson(const TokenPair& tokens) {
    return {{"access_token", tokens.accessToken},
            {"refresh_token", tokens.refreshToken},
            {"expires_at", tokens.expiresAt}};
}

json profileJson(const Account& account) {
    return {{"uuid", account.uuid},
            {"username", account.username},
            {"display_name", account.displayName}};
}

// The body as a JSON object, or nullopt (after answering 400) when it is not one.
std::optional<json> objectBody(const httplib::Request& request, httplib::Response& response) {
    // A parse error and a valid non-object such as "[]" or "42" both end in the same 400.
    try {
        json body = json::parse(request.body);
        if (body.is_object())
            return body;
    } catch (const json::exception&) {
    }
    answer(response, 400, {{"error", kBadRequest}});
    return std::nullopt;
}

// A string member of a request: missing reads as empty, any other type is a bad request.
std::optional<std::string> stringMember(const json& body, const char* key) {
    // Three results: absent gives "", a string gives its value, and a number or null gives nullopt
    // so the caller answers 400.
    const auto found = body.find(key);
    if (found == body.end())
        return std::string();
    if (!found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// The token after a case-insensitive "Bearer " scheme, or "" when the header is missing, uses
// another scheme, or holds only the scheme. For example, "BEARER abc" gives "abc" and "Bearer "
// gives "".
std::string bearerToken(const httplib::Request& request) {
    const std::string header = request.get_header_value("Authorization");
    constexpr std::string_view kScheme = "bearer ";
    if (header.size() <= kScheme.size())
        return {};
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i])
            return {};
    }
    return header.substr(kScheme.size());
}

// A requested path that could name something outside the folder it is looked up in: the
// launcher's own rules for a manifest path (relative, no "..", no backslash or NUL).
bool escapes(const std::string& path) {
    // Wraps the path in a one-file manifest so that the same check applies that the launcher
    // applies to manifests. A non-empty error text means the path is refused.
    models::PackManifest probe;
    probe.files.push_back({path, "", 0});
    return !core::ManifestManager::unsafePathError(probe).empty();
}

// Control characters of a decoded path would break the one-line-per-request log.
std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Each control byte becomes %XX. For example, a newline becomes "%0A", which snprintf
        // writes with its NUL into the 4-byte buffer.
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Text for bodies that the server produces without a handler of its own. Any status not listed
// here reads "Error".
const char* reasonPhrase(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 416:
        return "Range Not Satisfiable";
    default:
        return "Error";
    }
}

// Owns a descriptor and closes it on destruction. It is held by shared_ptr, so the descriptor
// lives as long as the content provider that reads it and closes on an early return in sendFile.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// The ${...} tokens are passed through unexpanded in the arguments. --exit-code is appended only
// for a nonzero code, so the default argument list has no such pair.
models::LaunchConfig demoGameLaunch(const Options& options) {
    models::LaunchConfig launch;
    launch.main_class = "orv.demo.OrvDemoGame";
    launch.jvm_args = {"-Dfile.encoding=UTF-8"};
    launch.game_args = {"--username",     "${username}",    "--uuid",
                        "${uuid}",        "--version",      "${client_version}",
                        "--game-dir",     "${game_dir}",    "--asset-index",
                        "${asset_index}", "--demo-seconds", std::to_string(options.gameSeconds)};
    if (options.gameExitCode != 0)
        launch.game_args.insert(launch.game_args.end(),
                                {"--exit-code", std::to_string(options.gameExitCode)});
    launch.classpath = {"libraries/**/*.jar"};
    launch.natives_dir = "natives";
    return launch;
}

DevApi::DevApi(Options options, std::map<std::string, Pack> packs)
    : m_options(std::move(options))
    , m_packs(std::move(packs))
    , m_sessions(m_options.tokenLifetimeSeconds, m_options.sessionsFile) {
    // fs::canonical throws when the folder does not exist, so a bad --files-dir fails at
    // construction. The stored root is canonical so that isWithin compares resolved paths.
    if (!m_options.filesDir.empty())
        m_filesRoot = fs::canonical(m_options.filesDir);
    m_server.new_task_queue = [] {
        return new httplib::ThreadPool(kServerThreads);
    };
    // Short, so that an idle connection does not hold up the end after a signal.
    m_server.set_keep_alive_timeout(1);
    // Request bodies over 1 MiB are refused by httplib before any handler runs.
    m_server.set_payload_max_length(1024 * 1024);
    // httplib's default shares the port (SO_REUSEPORT): a second API started on a port in use
    // would then split the requests with the first instead of failing.
    m_server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    addRoutes();
}

bool DevApi::bind(std::string& error) {
    const char* const host = "127.0.0.1";
    // With port 0, bind_to_any_port returns the port it picked, or -1 on failure. A fixed port is
    // reported as -1 when it cannot be taken, so one check covers both cases.
    if (m_options.port == 0) {
        m_port = m_server.bind_to_any_port(host);
    } else {
        m_port = m_server.bind_to_port(host, m_options.port) ? m_options.port : -1;
    }
    if (m_port <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(m_options.port);
        return false;
    }
    // Manifests are rendered once here, after binding, because their file URLs contain baseUrl()
    // and so the actual port.
    const models::LaunchConfig launch = demoGameLaunch(m_options);
    for (const auto& [id, pack] : m_packs) {
        json manifest = pack.manifest(id, baseUrl() + "/packs/" + id + "/files/", launch,
                                      m_options.javaVersion);
        pack.addExtraKeys(manifest);
        // Stored as text so that each manifest request sends the prepared string without building
        // it again.
        m_manifests[id] = manifest.dump(2, ' ', false, json::error_handler_t::replace);
    }
    return true;
}

std::string DevApi::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

// Requires a successful bind() first. It returns once stop() is called.
void DevApi::run() {
    m_server.listen_after_bind();
}

void DevApi::stop() {
    {
        // The flag is set under the mutex, and the notify comes after it, so a pause() that checks
        // the predicate cannot miss the change and sleep through it.
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopChanged.notify_all();
    m_server.stop();
}

bool DevApi::pause(std::chrono::steady_clock::duration duration) {
    std::unique_lock lock(m_stopMutex);
    // wait_for with a predicate returns true when the predicate held, that is once stopping.
    // Negated, the result is true only when the full duration passed.
    return !m_stopChanged.wait_for(lock, duration, [this] { return m_stopping; });
}

void DevApi::log(const httplib::Request& request, const httplib::Response& response) {
    // The mutex keeps lines from concurrent pool threads from interleaving. The flush makes each
    // line visible at once to a reader of the pipe.
    std::lock_guard lock(m_logMutex);
    std::fprintf(stderr, "%s %s %d\n", request.method.c_str(), printable(request.path).c_str(),
                 response.status);
    std::fflush(stderr);
}

void DevApi::addRoutes() {
    m_server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        log(request, response);
    });
    if (m_options.delayMs > 0) {
        // Returning Unhandled lets routing go on after the delay. When the wait ends early because
        // of stop(), the request is still routed.
        m_server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            pause(std::chrono::milliseconds(m_options.delayMs));
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    // Every refusal carries a JSON body, also those httplib makes itself (404, 400).
    m_server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            // A body or provider already set by a route handler, for example the 404 with
            // kUnknownServer, is kept. Only empty answers get the generic JSON.
            if (!response.body.empty() || response.content_provider_)
                return httplib::Server::HandlerResponse::Unhandled;
            answer(response, response.status, {{"error", reasonPhrase(response.status)}});
            return httplib::Server::HandlerResponse::Handled;
        }));
    m_server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            std::string what = "unknown";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            std::fprintf(stderr, "orv-devapi: request failed: %s\n", what.c_str());
            answer(response, 500, {{"error", "Internal error"}});
        });

    using Request = const httplib::Request&;
    using Response = httplib::Response&;
    m_server.Get("/api/health/", [this](Request, Response response) { health(response); });
    m_server.Get("/api/launcher/check",
                 [this](Request, Response response) { launcherCheck(response); });
    m_server.Get("/api/launcher/latest",
                 [this](Request, Response response) { launcherLatest(response); });
    m_server.Post("/api/auth/login", [this](Request q, Response r) { login(q, r); });
    m_server.Post("/api/auth/refresh", [this](Request q, Response r) { refresh(q, r); });
    m_server.Get("/api/auth/me", [this](Request q, Response r) { me(q, r); });
    m_server.Post("/api/auth/logout", [this](Request q, Response r) { logout(q, r); });
    m_server.Get("/api/servers/", [this](Request q, Response r) { serverList(q, r); });
    // [^/]+ captures exactly one path segment as the server id, which becomes matches[1].
    m_server.Get(R"(/api/servers/([^/]+)/access)", [this](Request q, Response r) { access(q, r); });
    m_server.Get(R"(/packs/([^/]+)/manifest\.json)",
                 [this](Request q, Response r) { manifest(q, r); });
    // [\s\S]* matches any characters, newlines included, so the rest of the path, slashes and all,
    // becomes matches[2] for the escape check.
    m_server.Get(R"(/packs/([^/]+)/files/([\s\S]*))",
                 [this](Request q, Response r) { packFile(q, r); });
    m_server.Get(R"(/files/([\s\S]*))", [this](Request q, Response r) { extraFile(q, r); });
}

const Account* DevApi::requireAccount(const httplib::Request& request,
                                      httplib::Response& response) {
    // A missing or malformed header gives an empty token, and the Sessions lookup decides the
    // outcome.
    const Account* account = m_sessions.accountFor(bearerToken(request));
    if (account == nullptr) {
        answer(response, 401, {{"error", kSignInRequired}});
        // The WWW-Authenticate header names the scheme to use on a 401, alongside the JSON body.
        response.set_header("WWW-Authenticate", "Bearer");
    }
    return account;
}

void DevApi::health(httplib::Response& response) const {
    const int status = m_options.healthStatus;
    // Any 2xx status reads "ok" and anything else "unavailable". For example, --health-status 503
    // gives 503 with "unavailable".
    answer(response, status, {{"status", status >= 200 && status <= 299 ? "ok" : "unavailable"}});
}

void DevApi::launcherCheck(httplib::Response& response) const {
    json body = json::object();
    // With no required version set, the member is left out and the body is just {}.
    if (!m_options.requiredVersion.empty())
        body["required_version"] = m_options.requiredVersion;
    answer(response, 200, body);
}

void DevApi::launcherLatest(httplib::Response& response) const {
    answer(response, 200,
           {{"version", m_options.latestVersion},
            {"download_url", kDownloadPage},
            {"release_notes", m_options.releaseNotes}});
}

void DevApi::login(const httplib::Request& request, httplib::Response& response) {
    // A false pause means the server is stopping, and the handler returns without writing a body.
    if (m_options.loginDelayMs > 0 && !pause(std::chrono::milliseconds(m_options.loginDelayMs)))
        return;
    const auto body = objectBody(request, response);
    if (!body)
        return;
    const auto email = stringMember(*body, "email");
    const auto password = stringMember(*body, "password");
    // A non-string email or password is a 400. A missing one is passed on as "" to signIn.
    if (!email || !password) {
        answer(response, 400, {{"error", kBadRequest}});
        return;
    }
    const Sessions::SignIn result = m_sessions.signIn(*email, *password);
    switch (result.outcome) {
    case Sessions::SignIn::Outcome::SignedIn:
        answer(response, 200,
               {{"tokens", tokensJson(result.tokens)}, {"profile", profileJson(*result.account)}});
        return;
    case Sessions::SignIn::Outcome::RateLimited:
        answer(response, 429, {{"error", kTooManyAttempts}});
        // Retry-After carries the seconds that Sessions computed until the address is unlocked.
        response.set_header("Retry-After", std::to_string(result.retryAfterSeconds));
        return;
    case Sessions::SignIn::Outcome::WrongCredentials:
        answer(response, 401, {{"error", kWrongCredentials}});
        return;
    }
}

void DevApi::refresh(const httplib::Request& request, httplib::Response& response) {
    const auto body = objectBody(request, response);
    if (!body)
        return;
    const auto token = stringMember(*body, "refresh_token");
    if (!token) {
        answer(response, 400, {{"error", kBadRequest}});
        return;
    }
    // Sessions gives nullopt for an unknown, expired or retired refresh token, and any of these is
    // reported as an ended session.
    const auto tokens = m_sessions.refresh(*token);
    if (!tokens) {
        answer(response, 401, {{"error", kSessionOver}});
        return;
    }
    answer(response, 200, tokensJson(*tokens));
}

void DevApi::me(const httplib::Request& request, httplib::Response& response) {
    if (const Account* account = requireAccount(request, response))
        answer(response, 200, profileJson(*account));
}

void DevApi::logout(const httplib::Request& request, httplib::Response& response) {
    // Signing out always succeeds: whatever of the pair is named stops working.
    std::string refreshToken;
    // Malformed or non-object bodies are ignored here rather than answered with 400. The refresh
    // token then stays "" and only the bearer token is revoked.
    try {
        const json body = json::parse(request.body);
        if (body.is_object() && body.contains("refresh_token") && body["refresh_token"].is_string())
            refreshToken = body["refresh_token"].get<std::string>();
    } catch (const json::exception&) {
    }
    m_sessions.signOut(refreshToken, bearerToken(request));
    answer(response, 200, {{"status", "ok"}});
}

void DevApi::setServerAddresses(std::map<std::string, std::string> addresses) {
    m_addresses = std::move(addresses);
}

void DevApi::serverList(const httplib::Request& request, httplib::Response& response) {
    if (requireAccount(request, response) == nullptr)
        return;
    json list = json::array();
    for (const Server& server : servers()) {
        // An address from setServerAddresses takes precedence over the catalogue's address for the
        // same id.
        const auto address = m_addresses.find(server.id);
        list.push_back(
            {{"id", server.id},
             {"name", server.name},
             {"description", server.description},
             {"client_version", server.clientVersion},
             {"loader", server.loader},
             {"pack_manifest_url", baseUrl() + "/packs/" + server.id + "/manifest.json"},
             {"recommended_ram_mb", server.recommendedRamMb},
             {"address", address != m_addresses.end() ? address->second : server.address},
             {"status", "online"},
             {"online", true},
             {"players_online", server.playersOnline},
             {"players_max", server.playersMax}});
    }
    answer(response, 200, {{"servers", list}});
}

void DevApi::access(const httplib::Request& request, httplib::Response& response) {
    const Account* account = requireAccount(request, response);
    if (account == nullptr)
        return;
    const Server* server = findServer(request.matches[1]);
    if (server == nullptr) {
        answer(response, 404, {{"error", kUnknownServer}});
        return;
    }
    const bool allowed = server->admits(*account);
    // The reason is the server's refusal text only when the account is refused, and "" when it is
    // allowed.
    answer(response, 200, {{"allowed", allowed}, {"reason", allowed ? "" : server->refusal}});
}

void DevApi::manifest(const httplib::Request& request, httplib::Response& response) {
    if (requireAccount(request, response) == nullptr)
        return;
    // Keyed by the same ids as the packs, so a server without a pack folder gets 404.
    const auto found = m_manifests.find(request.matches[1]);
    if (found == m_manifests.end()) {
        answer(response, 404, {{"error", kUnknownServer}});
        return;
    }
    response.status = 200;
    response.set_content(found->second, kJson);
}

void DevApi::packFile(const httplib::Request& request, httplib::Response& response) {
    if (requireAccount(request, response) == nullptr)
        return;
    const std::string path = request.matches[2];
    // The escape check runs before the lookup, so a path such as "../x" gets 403 even when the
    // pack does not exist.
    if (escapes(path)) {
        answer(response, 403, {{"error", "Forbidden path"}});
        return;
    }
    const auto pack = m_packs.find(request.matches[1]);
    const PackFile* file = pack == m_packs.end() ? nullptr : pack->second.find(path);
    if (file == nullptr) {
        answer(response, 404, {{"error", "Not found"}});
        return;
    }
    // The file may have been swapped for a link since the start: serve it only while it still
    // lies inside its pack.
    std::error_code ec;
    // canonical resolves symlinks on disk now rather than when the pack was scanned. A broken link
    // sets ec and gets 404.
    const fs::path real = fs::canonical(file->source, ec);
    if (ec || !isWithin(pack->second.root(), real)) {
        answer(response, 404, {{"error", "Not found"}});
        return;
    }
    sendFile(real, request, response);
}

void DevApi::extraFile(const httplib::Request& request, httplib::Response& response) {
    const std::string path = request.matches[1];
    if (m_filesRoot.empty()) {
        answer(response, 404, {{"error", "Not found"}});
        return;
    }
    if (escapes(path)) {
        answer(response, 403, {{"error", "Forbidden path"}});
        return;
    }
    std::error_code ec;
    // A missing file sets ec and gets 404. A real path outside the root, for example through a
    // symlink inside the folder, gets 403.
    const fs::path real = fs::canonical(m_filesRoot / utf8Path(path), ec);
    if (ec || !isWithin(m_filesRoot, real)) {
        answer(response, ec ? 404 : 403, {{"error", ec ? "Not found" : "Forbidden path"}});
        return;
    }
    sendFile(real, request, response);
}

void DevApi::sendFile(const fs::path& path, const httplib::Request& request,
                      httplib::Response& response) {
    auto file = std::make_shared<OpenFile>();
    // fstat runs on the opened descriptor and not on the path, so the type checked is that of the
    // file actually read. A directory fails S_ISREG and gets 404.
    file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (file->fd < 0 || ::fstat(file->fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        answer(response, 404, {{"error", "Not found"}});
        return;
    }
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    // ByteRange decides between the whole file, one satisfiable part, or an unsatisfiable range.
    const ByteRange range = ByteRange::ask(request.get_header_value("Range"), fileSize);
    // The range is answered here, with its own status: httplib would otherwise cut the asked
    // bytes out of the answer below and send them under its status, 200.
    const_cast<httplib::Request&>(request).ranges.clear();
    if (range.answer() == ByteRange::Answer::Unsatisfiable) {
        // A 416 carries its own Content-Range, which ByteRange builds from the file size.
        response.set_header("Content-Range", range.contentRange());
        answer(response, 416, {{"error", reasonPhrase(416)}});
        return;
    }
    const auto size = static_cast<std::size_t>(range.length());
    const auto first = static_cast<off_t>(range.first());
    const std::int64_t rate = m_options.throttleBytesPerSecond;
    // Throttled pieces hold about 1/20 s of data. For example, rate 100000 gives 5000 bytes, rate
    // 10 gives 0 and is clamped up to 1, and rate 1000000 gives 50000 and is capped to 16384.
    const std::size_t piece =
        rate > 0
            ? std::clamp<std::size_t>(static_cast<std::size_t>(rate / 20), 1, kMaxThrottledPiece)
            : kPieceSize;
    // Shared by all calls of the provider for one transfer: the moment the first piece was asked
    // for and its offset, from which each due time is measured.
    struct Progress {
        std::optional<std::chrono::steady_clock::time_point> start;
        std::size_t firstOffset = 0;
    };
    auto progress = std::make_shared<Progress>();
    response.status = range.answer() == ByteRange::Answer::Part ? 206 : 200;
    if (range.answer() == ByteRange::Answer::Part)
        response.set_header("Content-Range", range.contentRange());
    response.set_content_provider(
        size, "application/octet-stream",
        [this, file, progress, rate, piece, first](std::size_t offset, std::size_t length,
                                                   httplib::DataSink& sink) {
            // offset counts from the start of the range, not of the file, hence the added `first`
            // in pread.
            const std::size_t count = std::min(length, piece);
            if (rate > 0) {
                // Each piece leaves when the bytes sent so far, it included, are due at `rate`.
                if (!progress->start) {
                    progress->start = std::chrono::steady_clock::now();
                    progress->firstOffset = offset;
                }
                // For example, with rate 100000 and 5000-byte pieces, the piece at offset 10000 is
                // due 15000/100000 = 0.15 s after the start. A due time already past gives a
                // negative wait, and pause returns at once.
                const double due = static_cast<double>(offset - progress->firstOffset + count) /
                                   static_cast<double>(rate);
                const auto at = *progress->start +
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(due));
                // Ends the transfer early when the server stops during a throttled wait.
                if (!pause(at - std::chrono::steady_clock::now()))
                    return false;
            }
            std::vector<char> buffer(count);
            const ssize_t read =
                ::pread(file->fd, buffer.data(), count, first + static_cast<off_t>(offset));
            // A file that shrank or failed to read ends the transfer short: the client sees a
            // broken download, never a complete one with wrong bytes.
            if (read <= 0)
                return false;
            // A failed write to the connection returns false, which ends the transfer.
            return sink.write(buffer.data(), static_cast<std::size_t>(read));
        });
}

} // namespace orv::devapi
