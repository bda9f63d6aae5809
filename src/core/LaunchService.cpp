#include "core/LaunchService.h"

#include "models/QtText.h"
#include "network/ServerAddress.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Platform.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>

namespace orv::core {

namespace fs = std::filesystem;
using models::qtText;
using platform::existsQuietly;
using platform::utf8String;

namespace {

constexpr int kStartWaitMs = 10000;
constexpr int kStopWaitMs = 5000;
constexpr std::string_view kTokenMask = "********";
constexpr std::size_t kLastLines = 30;
constexpr std::string_view kStderrMarker = "[err] ";
// Of a failed game's output, the lines the launcher's log repeats; the rest is in its own file.
constexpr std::size_t kLoggedLastLines = 10;
// File times come from the kernel's coarse clock, which may lag the one read at the start; a
// crash report written right after the start must not look older than it.
constexpr auto kFileClockSlack = std::chrono::seconds(1);

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += separator;
        text += parts[i];
    }
    return text;
}

// Replaces every occurrence, resuming after the inserted value so that a value holding its own
// placeholder cannot make the replacement run forever.
void replaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

bool hasSuffix(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "base/**/*.ext": every regular file below `base`, at any depth, whose name ends in ".ext".
void addWildcardEntry(const std::string& entry, const fs::path& gameDir,
                      std::vector<std::string>& collected) {
    const std::size_t at = entry.find("**");
    std::string base = entry.substr(0, at);
    if (!base.empty() && base.back() == '/')
        base.pop_back();
    // The character right after "**" is the separator; without anything beyond it there is no
    // pattern and the entry adds nothing.
    if (at + 3 > entry.size())
        return;
    const std::string pattern = entry.substr(at + 3);
    if (pattern.size() < 2 || pattern[0] != '*' || pattern[1] != '.')
        return;
    const std::string suffix = pattern.substr(1);

    const fs::path dir = gameDir / base;
    if (!existsQuietly(dir))
        return;
    std::error_code ec;
    // An unreadable sub-folder is skipped rather than ending the walk and dropping later jars.
    const auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(dir, options, ec), end; it != end; it.increment(ec)) {
        if (ec)
            break;
        std::error_code typeError;
        if (it->is_regular_file(typeError) &&
            hasSuffix(platform::utf8String(it->path().filename()), suffix))
            collected.push_back(platform::utf8String(it->path()));
    }
    if (ec)
        spdlog::warn("Cannot list classpath folder {}: {}", platform::utf8String(dir),
                     ec.message());
}

std::string classpathSummary(const std::vector<std::string>& collected, const std::string& text) {
    if (collected.size() < 6)
        return text;
    return collected.front() + " ... +" + std::to_string(collected.size() - 1) + " more";
}

// Why the program did not start, in words the log reader can act on, then the system's words.
std::string startFailure(const fs::path& java, const QString& systemReason) {
    std::string reason;
    std::error_code ec;
    const fs::file_status status = fs::status(java, ec);
    if (java.empty())
        reason = "no Java program given; ";
    else if (!fs::exists(status))
        reason = "the Java program does not exist; ";
    else if (fs::is_directory(status))
        reason = "the Java path is a folder; ";
    else if (::access(java.c_str(), X_OK) != 0)
        reason = "the Java program is not executable; ";
    return "Cannot start the Java program " + utf8String(java) + ": " + reason +
           systemReason.toStdString();
}

// The newest file in `folder` changed at `since` or later: a report of this run, not of an
// older one.
std::string newestCrashReport(const fs::path& folder, fs::file_time_type since) {
    fs::path newest;
    fs::file_time_type newestTime = since;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError))
            continue;
        const fs::file_time_type modified = it->last_write_time(fileError);
        if (fileError || modified < newestTime)
            continue;
        newest = it->path();
        newestTime = modified;
    }
    return newest.empty() ? std::string() : utf8String(newest);
}

// The leading number of `text` from `at` on, or nothing when no digit stands there.
std::optional<int> numberAt(const std::string& text, std::size_t& at) {
    int value = 0;
    const char* begin = text.data() + at;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    at += static_cast<std::size_t>(end - begin);
    return value;
}

std::optional<network::ServerAddress> joinAddress(const LaunchParams& params) {
    if (params.serverAddress.empty())
        return std::nullopt;
    return network::ServerAddress::parse(params.serverAddress);
}

// Shell-style, so that a helper can tell where an argument with spaces ends and can paste it.
std::string quoted(const std::string& argument) {
    static constexpr std::string_view kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_=+/.,:@%";
    if (!argument.empty() && argument.find_first_not_of(kPlain) == std::string::npos)
        return argument;
    std::string text = "'";
    for (const char c : argument) {
        if (c == '\'')
            text += "'\\''";
        else
            text += c;
    }
    return text + "'";
}

// How the game ended, for the footer of its kept output.
std::string resultText(const models::GameExit& exit, bool byPlayer) {
    const std::string how =
        exit.signal != 0
            ? "signal " + std::to_string(exit.signal) +
                  (exit.signalName.empty() ? std::string() : " (" + exit.signalName + ")")
            : "exit code " + std::to_string(exit.exitCode);
    if (byPlayer)
        return "ended by the player, " + how;
    if (exit.signal != 0)
        return "crashed, " + how;
    return how;
}

std::chrono::seconds secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                            start);
}

const char* processErrorName(QProcess::ProcessError error) {
    static constexpr std::array<const char*, 6> names{
        "FailedToStart", "Crashed", "Timedout", "ReadError", "WriteError", "UnknownError"};
    const auto index = static_cast<std::size_t>(error);
    return index < names.size() ? names[index] : "UnknownError";
}

} // namespace

LaunchService::LaunchService(QObject* parent)
    : QObject(parent) {
    // gameEnded may reach a receiver on another thread.
    qRegisterMetaType<models::GameExit>();
    // A child, so it follows the service to its thread.
    m_terminateGrace = new QTimer(this);
    m_terminateGrace->setSingleShot(true);
    // A coarse timer may fire 5% early; the game gets its full grace period.
    m_terminateGrace->setTimerType(Qt::PreciseTimer);
    connect(m_terminateGrace, &QTimer::timeout, this, &LaunchService::onTerminateGraceOver);
}

LaunchService::~LaunchService() {
    if (m_process == nullptr)
        return;
    // The wait below lets the process report its end right here; whoever listens may already be
    // half destroyed, so nobody hears it.
    m_process->disconnect(this);
    disconnect();
    if (isRunning()) {
        m_process->kill();
        m_process->waitForFinished(kStopWaitMs);
        endGameLog("killed as the launcher closed");
    }
    delete m_process;
}

bool LaunchService::isRunning() const {
    return m_process != nullptr && m_process->state() != QProcess::NotRunning;
}

models::Result<void> LaunchService::launch(const LaunchParams& params) {
    if (isRunning()) {
        spdlog::warn("Process already running");
        return models::Error::make(models::ErrorCode::GameStartFailed, "A game is already running");
    }
    if (m_process != nullptr) {
        // Deferred: this may run inside a handler of the old process's own signal.
        m_process->disconnect(this);
        m_process->deleteLater();
    }
    m_process = new QProcess(this);
    platform::Platform::closeInheritedDescriptors(*m_process);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &LaunchService::onReadyReadStdout);
    connect(m_process, &QProcess::readyReadStandardError, this, &LaunchService::onReadyReadStderr);
    connect(m_process, &QProcess::finished, this, &LaunchService::onProcessFinished);
    connect(m_process, &QProcess::errorOccurred, this, &LaunchService::onProcessError);

    m_accessToken = params.accessToken;
    m_serverId = params.serverId;
    m_gameDir = params.gameDir;
    m_killRequested = false;
    m_terminateGrace->stop();
    m_lastLines.clear();
    m_gameLog.close();
    const std::vector<std::string> arguments = buildArguments(params);
    QStringList qtArguments;
    for (const auto& argument : arguments)
        qtArguments << qtText(argument);
    m_process->setWorkingDirectory(qtText(platform::utf8String(params.gameDir)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORV_ACCESS_TOKEN"), qtText(params.accessToken));
    m_process->setProcessEnvironment(environment);

    spdlog::info("Launching Java: {}", platform::utf8String(params.javaPath));
    spdlog::info("Working dir: {}", platform::utf8String(params.gameDir));
    spdlog::debug("Args: {}", masked(join(arguments, " ")));

    m_startedAt = fs::file_time_type::clock::now() - kFileClockSlack;
    m_startedClock = std::chrono::steady_clock::now();
    const std::time_t startTime = std::time(nullptr);
    m_process->start(qtText(platform::utf8String(params.javaPath)), qtArguments,
                     QIODevice::ReadWrite);
    if (!m_process->waitForStarted(kStartWaitMs)) {
        spdlog::error("Failed to start Java process");
        return models::Error::make(models::ErrorCode::GameStartFailed,
                                   startFailure(params.javaPath, m_process->errorString()),
                                   utf8String(params.javaPath));
    }
    spdlog::info("Minecraft process started (PID: {})", m_process->processId());
    // Opened only now, so a start that failed leaves no empty file and costs no kept run. The
    // output waits in the pipe until the event loop reads it.
    if (platform::Paths::dataDir().empty())
        spdlog::warn("No data folder: the game's output is not kept");
    else if (m_gameLog.open(platform::Paths::gameLogsDir(), m_serverId, startTime)) {
        m_gameLog.writeHeader({startTime, params.serverId, params.serverName,
                               utf8String(params.javaPath), params.javaVersion,
                               utf8String(params.gameDir), maskedCommand(params, arguments)});
        spdlog::info("Game output goes to {}", utf8String(m_gameLog.path()));
    }
    emit processStarted();
    return {};
}

void LaunchService::kill() {
    if (!isRunning())
        return;
    spdlog::info("Killing Minecraft process");
    m_killRequested = true;
    m_process->kill();
}

void LaunchService::terminate() {
    if (!isRunning())
        return;
    spdlog::info("Asking Minecraft process to end");
    m_killRequested = true;
    m_process->terminate();
    m_terminateGrace->start(kTerminateGraceMs);
}

void LaunchService::onTerminateGraceOver() {
    if (!isRunning())
        return;
    spdlog::warn("Minecraft process did not end within {} ms, killing it", kTerminateGraceMs);
    m_process->kill();
}

std::vector<std::string> LaunchService::buildArguments(const LaunchParams& params) {
    const auto& launch = params.launch;
    const std::string natives = platform::utf8String(params.gameDir / launch.natives_dir);
    std::vector<std::string> arguments{
        "-Xms" + std::to_string(params.minRamMb) + "m",
        "-Xmx" + std::to_string(params.maxRamMb) + "m",
        "-Djava.library.path=" + natives,
        "-Dorg.lwjgl.librarypath=" + natives,
    };
    for (const auto& arg : launch.jvm_args)
        arguments.push_back(expandPlaceholders(arg, params));
    // The player's own, as typed: no placeholder of the launcher's is put into them.
    arguments.insert(arguments.end(), params.extraJvmArgs.begin(), params.extraJvmArgs.end());
    if (std::string classpath = buildClasspath(launch, params.gameDir); !classpath.empty()) {
        arguments.push_back("-cp");
        arguments.push_back(std::move(classpath));
    }
    arguments.push_back(launch.main_class);
    for (const auto& arg : launch.game_args)
        arguments.push_back(expandPlaceholders(arg, params));
    if (launch.join_server)
        addJoinArguments(params, arguments);
    return arguments;
}

void LaunchService::addJoinArguments(const LaunchParams& params,
                                     std::vector<std::string>& arguments) {
    const auto address = joinAddress(params);
    if (!address) {
        spdlog::warn("join_server is set, but the server has no usable address ('{}'); the game "
                     "starts without joining",
                     params.serverAddress);
        return;
    }
    const bool quickPlay = joinsByQuickPlay(params.clientVersion);
    // The game's option parser refuses an option given twice, so a pack that already joins by
    // its own game_args keeps them alone.
    const std::string option = quickPlay ? "--quickPlayMultiplayer" : "--server";
    if (std::find(arguments.begin(), arguments.end(), option) != arguments.end()) {
        spdlog::warn("join_server is set, but the game arguments already hold {}", option);
        return;
    }
    if (quickPlay) {
        arguments.push_back(option);
        arguments.push_back(address->toString());
    } else {
        arguments.push_back(option);
        arguments.push_back(address->host);
        arguments.push_back("--port");
        arguments.push_back(std::to_string(address->port));
    }
    spdlog::info("The game joins {} on start", address->toString());
}

bool LaunchService::joinsByQuickPlay(const std::string& clientVersion) {
    std::size_t at = 0;
    const auto major = numberAt(clientVersion, at);
    if (!major || at >= clientVersion.size() || clientVersion[at] != '.')
        return false;
    ++at;
    const auto minor = numberAt(clientVersion, at);
    if (!minor)
        return false;
    // What follows the minor number must end it: "1.20.1", "1.20-pre1", but not "1.20w".
    if (at < clientVersion.size() && clientVersion[at] != '.' && clientVersion[at] != '-')
        return false;
    return *major > 1 || (*major == 1 && *minor >= 20);
}

std::string LaunchService::buildClasspath(const models::LaunchConfig& launch,
                                          const fs::path& gameDir) {
    std::vector<std::string> collected;
    for (const auto& entry : launch.classpath) {
        if (entry.find('*') == std::string::npos) {
            const fs::path path = gameDir / entry;
            if (existsQuietly(path))
                collected.push_back(platform::utf8String(path));
            else
                spdlog::warn("Classpath entry not found: {}", platform::utf8String(path));
        } else if (entry.find("**") != std::string::npos) {
            addWildcardEntry(entry, gameDir, collected);
        }
        // A single '*' is not a supported form and adds nothing.
    }
    const std::string text =
        join(collected, std::string(1, platform::Platform::classpathSeparator()));
    spdlog::debug("Classpath ({} entries): {}", collected.size(),
                  classpathSummary(collected, text));
    return text;
}

std::string LaunchService::expandPlaceholders(const std::string& arg, const LaunchParams& params) {
    const auto& launch = params.launch;
    std::string text = arg;
    replaceAll(text, "${username}", params.username);
    replaceAll(text, "${uuid}", params.uuid);
    replaceAll(text, "${access_token}", params.accessToken);
    replaceAll(text, "${client_version}", params.clientVersion);
    replaceAll(text, "${game_dir}", platform::utf8String(params.gameDir));
    replaceAll(text, "${assets_dir}", platform::utf8String(params.gameDir / "assets"));
    replaceAll(text, "${asset_index}",
               launch.asset_index.empty() ? params.clientVersion : launch.asset_index);
    replaceAll(text, "${natives_dir}", platform::utf8String(params.gameDir / launch.natives_dir));
    // Without a usable address both are empty: a literal "${server_host}" would make the game
    // look up a host of that name.
    const auto address = joinAddress(params);
    replaceAll(text, "${server_host}", address ? address->host : std::string());
    replaceAll(text, "${server_port}", address ? std::to_string(address->port) : std::string());
    return text;
}

void LaunchService::onReadyReadStdout() {
    relayCompleteLines(QProcess::StandardOutput);
}

void LaunchService::onReadyReadStderr() {
    relayCompleteLines(QProcess::StandardError);
}

void LaunchService::onProcessFinished(int exitCode, QProcess::ExitStatus status) {
    m_terminateGrace->stop();
    relayRemainder(QProcess::StandardOutput);
    relayRemainder(QProcess::StandardError);

    QString error;
    if (status == QProcess::CrashExit) {
        error = QStringLiteral("Process crashed");
        // The end the player asked for is no fault, whatever signal brought it.
        if (m_killRequested)
            spdlog::info("Minecraft process ended as asked (signal {})", exitCode);
        else
            spdlog::error("Minecraft process crashed");
    } else {
        spdlog::info("Minecraft process exited with code {}", exitCode);
    }
    // Made before anyone hears of the end: a receiver may start the next game right away.
    const models::GameExit exit = exitOf(exitCode, status);
    if (exit.failed())
        logFailure(exit);
    endGameLog(resultText(exit, m_killRequested));
    emit processFinished(exitCode, error);
    emit gameEnded(exit);
}

models::GameExit LaunchService::exitOf(int exitCode, QProcess::ExitStatus status) const {
    models::GameExit exit;
    exit.serverId = m_serverId;
    exit.lastLines.assign(m_lastLines.begin(), m_lastLines.end());
    exit.logFile = utf8String(m_gameLog.path());
    exit.crashReport = newestCrashReport(m_gameDir / "crash-reports", m_startedAt);
    if (status == QProcess::CrashExit) {
        // On Unix Qt reports the number of the signal that ended the process as its exit code.
        exit.kind =
            m_killRequested ? models::GameExit::Kind::Normal : models::GameExit::Kind::Signal;
        exit.signal = exitCode;
        exit.signalName = platform::Platform::signalName(exitCode);
    } else if (exitCode != 0) {
        // A game asked to end may still answer with a code of its own (Java's is 143).
        exit.kind =
            m_killRequested ? models::GameExit::Kind::Normal : models::GameExit::Kind::ExitCode;
        exit.exitCode = exitCode;
    }
    return exit;
}

void LaunchService::onProcessError(QProcess::ProcessError error) {
    if (error == QProcess::Crashed && m_killRequested)
        spdlog::info("Process error: {} (the player ended the game)", processErrorName(error));
    else
        spdlog::error("Process error: {}", processErrorName(error));
}

// The summary a maintainer reads in the launcher's log; the whole output is in the game's file.
void LaunchService::logFailure(const models::GameExit& exit) const {
    const std::string whole =
        exit.logFile.empty() ? "the output was not kept" : "the whole output is in " + exit.logFile;
    const std::size_t shown = std::min(exit.lastLines.size(), kLoggedLastLines);
    spdlog::warn("The game failed ({}); its last {} lines follow, {}", resultText(exit, false),
                 shown, whole);
    for (auto it = exit.lastLines.end() - static_cast<std::ptrdiff_t>(shown);
         it != exit.lastLines.end(); ++it)
        spdlog::warn("[MC] {}", *it);
}

void LaunchService::endGameLog(const std::string& result) {
    if (m_gameLog.isOpen())
        m_gameLog.writeFooter({std::time(nullptr), result, secondsSince(m_startedClock)});
    m_gameLog.close();
}

std::string LaunchService::maskedCommand(const LaunchParams& params,
                                         const std::vector<std::string>& arguments) const {
    // Masked before quoting: quoting a token that holds a quote would hide it from the mask.
    std::string text = quoted(masked(utf8String(params.javaPath)));
    for (const auto& argument : arguments)
        text += " " + quoted(masked(argument));
    return text;
}

// Live output: only lines already ended by '\n'; a partial line waits for the rest.
void LaunchService::relayCompleteLines(QProcess::ProcessChannel channel) {
    m_process->setReadChannel(channel);
    while (m_process->canReadLine()) {
        const QByteArray raw = m_process->readLine();
        relay(channel, QString::fromUtf8(raw.trimmed()), raw);
    }
}

// After the end: whatever is left, blank pieces dropped.
void LaunchService::relayRemainder(QProcess::ProcessChannel channel) {
    m_process->setReadChannel(channel);
    for (const QByteArray& piece : m_process->readAll().split('\n')) {
        const QString line = QString::fromUtf8(piece).trimmed();
        if (!line.isEmpty())
            relay(channel, line, piece);
    }
}

// The signal carries the trimmed line; the kept output keeps the indentation of stack traces and
// loses only the line end.
void LaunchService::relay(QProcess::ProcessChannel channel, const QString& line, QByteArray raw) {
    while (raw.endsWith('\n') || raw.endsWith('\r'))
        raw.chop(1);
    keep(channel, masked(QString::fromUtf8(raw).toStdString()));
    // Shown in the game console, which a streamer's viewers may see: masked like the log.
    emit processOutput(QString::fromStdString(masked(line.toStdString())));
}

void LaunchService::keep(QProcess::ProcessChannel channel, std::string line) {
    if (channel == QProcess::StandardError)
        m_gameLog.writeLine(std::string(kStderrMarker) + line);
    else
        m_gameLog.writeLine(line);
    m_lastLines.push_back(std::move(line));
    if (m_lastLines.size() > kLastLines)
        m_lastLines.pop_front();
}

std::string LaunchService::masked(std::string text) const {
    if (m_accessToken.empty())
        return text;
    for (std::size_t at = text.find(m_accessToken); at != std::string::npos;
         at = text.find(m_accessToken, at + kTokenMask.size()))
        text.replace(at, m_accessToken.size(), kTokenMask);
    return text;
}

} // namespace orv::core
