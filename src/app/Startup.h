#pragma once

class QApplication;
class QWidget;

namespace orv::app {

// The start-up steps that run before the controller exists, in the order main() calls them.

// Name, version, organisation, window icon, the desktop entry it belongs to and the Fusion style.
void setApplicationIdentity(QApplication& application);

// Whether the log should carry debug lines: asked for with --debug (`debugOption`) or with
// ORV_LOG_LEVEL=debug in the environment.
bool debugLoggingWanted(bool debugOption);

// Resolves and creates the data folder, then makes the "orv" logger (console at info, rotating
// file at info, or at debug when `debug` is set) spdlog's default logger. The file is flushed at
// every warning or error and at least once a second.
void setupLogging(bool debug = false);

// Fills Config::instance() from the first source that loads: config.json beside the executable,
// the data folder's config.json, the embedded resource, else the built-in defaults; then hands
// its proxy and HTTP/2 settings to the network layer and logs them.
void loadConfig();

// Installs the translations of the language settings.language names (the system locale's for
// "system": ru* and a locale without a language, C or POSIX, are Russian, anything else English)
// before any widget is built, and logs it.
void installTranslations();

// Answers another start with the same data folder: a visible window is raised and activated
// (restored first when minimised); a hidden one (a game runs, or the start-up checks are not
// done) stays hidden.
void bringWindowToFront(QWidget& window);

} // namespace orv::app
