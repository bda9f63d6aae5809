#include "app/App.h"
#include "app/Startup.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

#include <spdlog/spdlog.h>

int main(int argc, char* argv[]) {
    int exitCode = 0;
    {
        QApplication application(argc, argv);
        orv::app::setApplicationIdentity(application);
        orv::app::setupLogging();
        orv::app::loadConfig();

        // A desktop log-out, Ctrl+C or `kill` ends the event loop like a normal quit.
        orv::platform::TerminationSignals terminationSignals;
        QObject::connect(&terminationSignals, &orv::platform::TerminationSignals::received,
                         &application, [](int signalNumber) {
                             spdlog::info("Received signal {}, quitting", signalNumber);
                             QCoreApplication::quit();
                         });

        orv::app::App app;
        app.init();
        exitCode = QApplication::exec();
        // Exchanges and downloads end before the log closes: their threads write log lines.
        app.stopServices();
        spdlog::info("OrvLauncher shutting down (exit code {})", exitCode);
        spdlog::shutdown();
    }
    return exitCode;
}
