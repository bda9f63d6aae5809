#include "app/Startup.h"

#include <QApplication>
#include <QTimer>

#include <spdlog/spdlog.h>

int main(int argc, char* argv[]) {
    int exitCode = 0;
    {
        QApplication application(argc, argv);
        orv::app::setApplicationIdentity(application);
        orv::app::setupLogging();
        orv::app::loadConfig();

        // The controller is not wired in yet: start up, then leave the event loop at once.
        QTimer::singleShot(0, &application, &QCoreApplication::quit);

        exitCode = QApplication::exec();
        spdlog::info("OrvLauncher shutting down (exit code {})", exitCode);
        spdlog::shutdown();
    }
    return exitCode;
}
