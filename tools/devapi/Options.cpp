/*
 * Turns the command line into Options for the development API and writes its usage text.
 * parseCommandLine registers every option as taking one value except help, then applies each value
 * over the defaults in Options. Numeric options are range-checked through number(), which skips
 * further parsing once an error is set. The result tells the caller to run, to show the help, or
 * to fail with a single message. usageText builds the help from literal text plus the live account
 * and server catalogue, so the listed sign-ins and refusals match what the server uses.
 */
#include "Options.h"

#include "Catalogue.h"
#include "platform/FileSystem.h"

#include <QCommandLineParser>

#include <limits>
#include <sstream>

namespace orv::devapi {

namespace {

const QString kPort = QStringLiteral("port");
const QString kPacks = QStringLiteral("packs");
const QString kFilesDir = QStringLiteral("files-dir");
const QString kSessionsFile = QStringLiteral("sessions-file");
const QString kTokenLifetime = QStringLiteral("token-lifetime");
const QString kHealthStatus = QStringLiteral("health-status");
const QString kRequireVersion = QStringLiteral("require-version");
const QString kLatestVersion = QStringLiteral("latest-version");
const QString kReleaseNotes = QStringLiteral("release-notes");
const QString kDelay = QStringLiteral("delay-ms");
const QString kLoginDelay = QStringLiteral("login-delay-ms");
const QString kThrottle = QStringLiteral("throttle");
const QString kGameSeconds = QStringLiteral("game-seconds");
const QString kGameExitCode = QStringLiteral("game-exit-code");
const QString kJavaVersion = QStringLiteral("java-version");
const QString kHelp = QStringLiteral("help");

// The value of a numeric option within [low, high]; `error` is set when it is not one.
std::int64_t number(const QCommandLineParser& parser, const QString& name, std::int64_t fallback,
                    std::int64_t low, std::int64_t high, std::string& error) {
    // Returns the fallback when the option is absent or an earlier option already failed, so the
    // first numeric error is the one reported.
    if (!parser.isSet(name) || !error.empty())
        return fallback;
    const QString text = parser.value(name);
    bool ok = false;
    // Surrounding blanks are allowed, so " 8080 " reads as 8080. Text such as "8k" fails
    // toLongLong.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < low || value > high) {
        // For example, --port 70000 gives "--port takes a whole number from 0 to 65535, not
        // '70000'".
        error = "--" + name.toStdString() + " takes a whole number from " + std::to_string(low) +
                " to " + std::to_string(high) + ", not '" + text.toStdString() + "'";
        return fallback;
    }
    return value;
}

// The bytes of the QString's UTF-8 text become a filesystem path through the platform helper.
std::filesystem::path pathOf(const QString& text) {
    return platform::utf8Path(text.toStdString());
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // Single-dash words read as long options, so "-port 80" equals "--port 80". Only "-h" stays a
    // short option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const auto valued = [](const QString& name) {
        return QCommandLineOption(name, QString(), QStringLiteral("value"));
    };
    parser.addOptions({valued(kPort), valued(kPacks), valued(kFilesDir), valued(kTokenLifetime),
                       valued(kHealthStatus), valued(kRequireVersion), valued(kLatestVersion),
                       valued(kReleaseNotes), valued(kDelay), valued(kLoginDelay),
                       valued(kThrottle), valued(kGameSeconds), valued(kGameExitCode),
                       valued(kJavaVersion), valued(kSessionsFile),
                       QCommandLineOption(QStringList{QStringLiteral("h"), kHelp})});

    ParsedCommandLine result;
    // Unknown options and options missing their value fail here, with Qt's own message.
    if (!parser.parse(arguments)) {
        result.action = ParsedCommandLine::Action::Fail;
        result.error = parser.errorText().toStdString();
        return result;
    }
    // Help is checked before positional arguments and values, so "-h" with anything else still
    // shows the help.
    if (parser.isSet(kHelp)) {
        result.action = ParsedCommandLine::Action::ShowHelp;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.action = ParsedCommandLine::Action::Fail;
        result.error =
            "Unexpected argument '" + parser.positionalArguments().first().toStdString() + "'";
        return result;
    }

    Options& o = result.options;
    constexpr std::int64_t kMaxInt = std::numeric_limits<int>::max();
    std::string error;
    // A port of 0 is allowed and later makes bind pick a free port.
    o.port = static_cast<int>(number(parser, kPort, 0, 0, 65535, error));
    o.tokenLifetimeSeconds =
        number(parser, kTokenLifetime, o.tokenLifetimeSeconds, 1, 10LL * 365 * 24 * 3600, error);
    o.healthStatus = static_cast<int>(number(parser, kHealthStatus, 200, 100, 599, error));
    o.delayMs = static_cast<int>(number(parser, kDelay, 0, 0, 600000, error));
    o.loginDelayMs = static_cast<int>(number(parser, kLoginDelay, 0, 0, 600000, error));
    // The bound is the full int64 range, so any non-negative rate is accepted, and 0 means no
    // throttling.
    o.throttleBytesPerSecond =
        number(parser, kThrottle, 0, 0, std::numeric_limits<std::int64_t>::max(), error);
    o.gameSeconds = static_cast<int>(number(parser, kGameSeconds, 3, 0, 3600, error));
    o.gameExitCode = static_cast<int>(number(parser, kGameExitCode, 0, 0, 255, error));
    // The default comes from a build-time definition, the Java version named in the usage text.
    o.javaVersion =
        static_cast<int>(number(parser, kJavaVersion, ORV_DEVAPI_JAVA_VERSION, 1, kMaxInt, error));
    o.packsDir = parser.isSet(kPacks) ? pathOf(parser.value(kPacks))
                                      : std::filesystem::path(ORV_DEVAPI_PACKS_DIR);
    if (parser.isSet(kFilesDir))
        o.filesDir = pathOf(parser.value(kFilesDir));
    if (parser.isSet(kRequireVersion))
        o.requiredVersion = parser.value(kRequireVersion).toStdString();
    if (parser.isSet(kLatestVersion))
        o.latestVersion = parser.value(kLatestVersion).toStdString();
    if (parser.isSet(kReleaseNotes))
        o.releaseNotes = parser.value(kReleaseNotes).toStdString();
    // An explicitly empty value, as in --packs "", is an error rather than a silent fallback to
    // the default folder.
    if (parser.isSet(kPacks) && o.packsDir.empty())
        error = "--packs needs a folder";
    // These checks assign `error` directly, so they replace an earlier numeric error instead of
    // keeping the first.
    if (parser.isSet(kFilesDir) && o.filesDir.empty())
        error = "--files-dir needs a folder";
    if (parser.isSet(kSessionsFile))
        o.sessionsFile = pathOf(parser.value(kSessionsFile));
    if (parser.isSet(kSessionsFile) && o.sessionsFile.empty())
        error = "--sessions-file needs a file";

    // Options are still filled in on failure, but the Fail action tells the caller not to use
    // them.
    if (!error.empty()) {
        result.action = ParsedCommandLine::Action::Fail;
        result.error = error;
    }
    return result;
}

std::string usageText() {
    std::ostringstream text;
    text << R"(Usage: orv-devapi [options]

The OrvLauncher community web API on 127.0.0.1, for development, demos and tests.
The first line on standard output is the base URL, http://127.0.0.1:PORT; then one line
per request (method, path, status) goes to standard error. SIGINT or SIGTERM ends it
with exit code 0. Unusable options, packs, folders or port: a message and exit code 2.

Options:
  --port N                 listen on port N; 0 (default) picks a free one
  --packs DIR              pack folders, one per server id (default: the packs built
                           with this program, )"
         << ORV_DEVAPI_PACKS_DIR << R"()
  --files-dir DIR          serve the files below DIR at /files/<path>, no sign-in
                           needed (for example a Java archive)
  --token-lifetime SEC     lifetime of an access token in seconds (default 3600)
  --sessions-file FILE     keep the token pairs in FILE (readable only by the user), so
                           a launcher's stored session survives a restart of the API
                           (default: in memory only)
  --health-status CODE     status of the health endpoint (default 200; 503 makes the
                           launcher show its connection screen)
  --require-version V      the only launcher version /api/launcher/check accepts
                           (default: none, every version starts)
  --latest-version V       the newest launcher version /api/launcher/latest announces
                           (default )"
         << kVersion << R"(, the launcher's own: no announcement)
  --release-notes TEXT     release notes sent with the newest version
  --delay-ms N             delay every answer by N milliseconds
  --login-delay-ms N       delay only the sign-in answers by N milliseconds
  --throttle BYTES         send pack files and /files/ at BYTES per second, in small
                           pieces (default 0: unlimited)
  --game-seconds N         how long the demo game runs, in seconds (default 3)
  --game-exit-code N       the exit code the demo game ends with (default 0)
  --java-version N         the Java major version the packs ask for (default )"
         << ORV_DEVAPI_JAVA_VERSION << R"(, the
                           JDK that compiled the demo game)
  -h, --help               show this text

Accounts (e-mail / password):
)";
    // Each sign-in, password included, comes from the same catalogue that Sessions checks, so the
    // listed pairs always work.
    for (const Account& account : accounts())
        text << "  " << account.email << " / " << account.password << "  (" << account.displayName
             << ", user name " << account.username << ")\n";
    text << R"(Tokens are random, kept in memory only; a refresh issues a new pair and retires
the old one; signing out revokes the pair. Refresh tokens live for 30 days.
Five wrong passwords for one e-mail address within 60 seconds lock that address
(HTTP 429, with Retry-After) until the oldest of them is a minute old; other
addresses are not affected.

Servers:
)";
    // A server with a refusal is marked "(refused)", followed by "except for" and each admitted
    // e-mail when any are named. For example, one admitted address gives "(refused except for
    // a@b)".
    for (const Server& server : servers()) {
        text << "  " << server.id << "  " << server.name;
        if (!server.refusal.empty()) {
            text << "  (refused";
            if (!server.admitted.empty()) {
                text << " except for";
                for (const std::string& email : server.admitted)
                    text << ' ' << email;
            }
            text << ")";
        }
        text << "\n";
    }
    // The id of the offline server is inserted from the constant, so the text names the server
    // whose address has no listener.
    text << R"(Each listed address is a game server on 127.0.0.1 at a free port (written to
the log) that answers the game's status ping with its players, version and
message of the day; the one of ")"
         << kOfflineServerId << R"(" is down: nothing listens at its address.

Endpoints:
  GET  /api/health/                      health
  GET  /api/launcher/check               {"required_version": ...}
  GET  /api/launcher/latest              {"version", "download_url", "release_notes"}
  POST /api/auth/login                   {"email", "password"}
  POST /api/auth/refresh                 {"refresh_token"}
  GET  /api/auth/me                      the profile (bearer token)
  POST /api/auth/logout                  {"refresh_token"}
  GET  /api/servers/                     the server list (bearer token)
  GET  /api/servers/<id>/access          {"allowed", "reason"} (bearer token)
  GET  /packs/<id>/manifest.json         the pack manifest (bearer token)
  GET  /packs/<id>/files/<path>          a pack file (bearer token)
  GET  /files/<path>                     a file of --files-dir
)";
    return text.str();
}

} // namespace orv::devapi
