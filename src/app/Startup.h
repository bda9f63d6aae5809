#pragma once

class QApplication;

namespace orv::app {

// The start-up steps that run before the controller exists, in the order main() calls them.

// Name, version, organisation, window icon and the Fusion style.
void setApplicationIdentity(QApplication& application);

// Resolves and creates the data folder, then makes the "orv" logger (console at info, rotating
// file at debug) spdlog's default logger.
void setupLogging();

// Fills Config::instance() from the first source that loads: config.json beside the executable,
// the data folder's config.json, the embedded resource, else the built-in defaults.
void loadConfig();

} // namespace orv::app
