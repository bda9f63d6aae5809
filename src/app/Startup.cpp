#include "app/Startup.h"

#include "BuildInfo.h"
#include "core/Config.h"
#include "network/ConnectionSettings.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "ui/Translations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QWidget>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <vector>

namespace orv::app {

namespace {

constexpr std::size_t kMaxLogFileSize = 5 * 1024 * 1024;
constexpr std::size_t kMaxRotatedFiles = 3;
constexpr const char* kLogPattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] [%s:%#] %v";
constexpr auto kLogFlushInterval = std::chrono::seconds(1);

bool loadEmbeddedConfig() {
    QFile resource(QStringLiteral(":/config/config.json"));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = resource.readAll();
    return core::Config::instance().loadFromString(bytes.constData(),
                                                   static_cast<std::size_t>(bytes.size()));
}

// Fills Config::instance() from the first source that loads.
void loadConfigSources() {
    auto& config = core::Config::instance();
    const QString besideExecutable =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("config.json"));
    if (config.loadFromFile(besideExecutable.toStdString()))
        return;
    if (config.loadFromFile(platform::Paths::configFile()))
        return;
    if (loadEmbeddedConfig())
        return;
    spdlog::warn("No config.json found \u2014 using built-in defaults");
}

// The proxy variables the transfers read in "system" mode, as set, without their credentials.
std::string proxyEnvironment() {
    static const char* const kNames[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy",
                                         "ALL_PROXY",   "no_proxy",    "NO_PROXY"};
    std::string variables;
    for (const char* name : kNames) {
        const QByteArray value = qgetenv(name);
        if (value.isEmpty())
            continue;
        if (!variables.empty())
            variables += ", ";
        variables +=
            std::string(name) + "=" + core::Config::withoutCredentials(value.toStdString());
    }
    return variables.empty() ? "none set" : variables;
}

void logConnectionSettings(const network::ConnectionSettings& settings) {
    const char* http2 = settings.http2 ? "on" : "off";
    if (settings.proxy == "system")
        spdlog::info("Proxy: from the environment ({}); HTTP/2 {}", proxyEnvironment(), http2);
    else if (settings.proxy.empty())
        spdlog::info("Proxy: none; HTTP/2 {}", http2);
    else
        spdlog::info("Proxy: {}; HTTP/2 {}", core::Config::withoutCredentials(settings.proxy),
                     http2);
}

} // namespace

void setApplicationIdentity(QApplication& application) {
    QApplication::setApplicationName(QStringLiteral("OrvLauncher"));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QApplication::setOrganizationName(QStringLiteral("Orv"));
    application.setWindowIcon(QIcon(QStringLiteral(":/icon.ico")));
    // Lets a Wayland compositor match the window to its .desktop entry and icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));
    QApplication::setStyle(QStringLiteral("Fusion"));
}

bool debugLoggingWanted(bool debugOption) {
    return debugOption || qEnvironmentVariable("ORV_LOG_LEVEL")
                                  .compare(QLatin1String("debug"), Qt::CaseInsensitive) == 0;
}

void setupLogging(bool debug) {
    // Debug lines run to hundreds in a few minutes of downloads; a player's log stays readable
    // unless someone asked for them.
    const auto fileLevel = debug ? spdlog::level::debug : spdlog::level::info;
    // Logged through spdlog's initial console logger: the file does not exist yet.
    platform::Paths::init();
    const std::string logFile = platform::utf8String(platform::Paths::logFile());

    auto console = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>();
    console->set_level(spdlog::level::info);
    std::vector<spdlog::sink_ptr> sinks{console};
    std::string fileError;
    try {
        auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(logFile, kMaxLogFileSize,
                                                                           kMaxRotatedFiles, false);
        file->set_level(fileLevel);
        sinks.push_back(file);
    } catch (const spdlog::spdlog_ex& e) {
        // An unwritable data folder must not keep the launcher from starting.
        fileError = e.what();
    }

    auto logger = std::make_shared<spdlog::logger>("orv", sinks.begin(), sinks.end());
    logger->set_level(fileLevel);
    logger->set_pattern(kLogPattern, spdlog::pattern_time_type::local);
    // A crash or a kill loses at most the last second, and never the warning that explains it.
    logger->flush_on(spdlog::level::warn);
    spdlog::set_default_logger(logger);
    // Flushes the registered loggers, the default one among them, from a thread of its own.
    spdlog::flush_every(kLogFlushInterval);

    spdlog::info("OrvLauncher starting");
    spdlog::info("Log file: {}", logFile);
    // Which build wrote a log is the first thing a maintainer asks of it.
    spdlog::info("Version {}", kVersion);
    if (debug)
        spdlog::info("Debug lines are on");
    if (!fileError.empty())
        spdlog::error("Cannot open the log file, logging to the console only: {}", fileError);
}

void loadConfig() {
    loadConfigSources();
    const network::ConnectionSettings settings = core::Config::instance().connectionSettings();
    network::setConnectionSettings(settings);
    logConnectionSettings(settings);
}

void installTranslations() {
    const std::string& setting = core::Config::instance().settings.language;
    const QLocale system = QLocale::system();
    const ui::Translations::Language language =
        ui::Translations::choose(QString::fromStdString(setting), system);
    const std::string code = ui::Translations::code(language).toStdString();
    if (!ui::Translations::install(language)) {
        // The texts written in the sources are Russian, so they stay readable, if unplural.
        spdlog::error("Cannot load the {} translation; texts stay as written", code);
        return;
    }
    spdlog::info("Language: {} (setting \"{}\", system locale {})", code, setting,
                 system.uiLanguages().join(QLatin1Char(',')).toStdString());
}

void bringWindowToFront(QWidget& window) {
    if (!window.isVisible()) {
        spdlog::info("Another start while the window is hidden; it stays hidden");
        return;
    }
    if (window.isMinimized())
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.raise();
    window.activateWindow();
    spdlog::info("Another start brought the window to the front");
}

} // namespace orv::app
