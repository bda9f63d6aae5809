#include "app/App.h"
#include "app/CommandLine.h"
#include "app/QtMessageLog.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/TerminationSignals.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QFile>

#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>

namespace {

QStringList argumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char* argv[]) {
    using orv::app::CommandLine;
    using orv::app::SingleInstance;
    using orv::platform::Paths;

    const CommandLine commandLine(argumentsOf(argc, argv));
    if (commandLine.action() != CommandLine::Action::Run) {
        // Names the program in the help text and, unlike QApplication, needs no display.
        QCoreApplication core(argc, argv);
        return commandLine.report();
    }
    if (!commandLine.dataDir().isEmpty())
        Paths::overrideDataDir(QFile::encodeName(commandLine.dataDir()).toStdString());

    int exitCode = 0;
    {
        QApplication application(argc, argv);
        orv::app::setApplicationIdentity(application);

        // Settled before anything is written, so a second start leaves the data folder alone.
        const std::filesystem::path dataDir = Paths::resolveDataDir();
        SingleInstance instance(dataDir);
        switch (instance.start(commandLine.link())) {
        case SingleInstance::Outcome::HandedOver:
            spdlog::info("OrvLauncher already runs with the data folder {}; asked it to come to "
                         "the front{}",
                         orv::platform::utf8String(dataDir),
                         commandLine.link().isEmpty() ? "" : " and open the link");
            return 0;
        case SingleInstance::Outcome::Unanswered:
            spdlog::error("OrvLauncher already runs with the data folder {} but does not answer "
                          "(lock {})",
                          orv::platform::utf8String(dataDir), instance.lockPath().toStdString());
            return 1;
        case SingleInstance::Outcome::Claimed:
        case SingleInstance::Outcome::Unguarded:
            break;
        }

        orv::app::setupLogging(orv::app::debugLoggingWanted(commandLine.debug()));
        auto qtMessages = std::make_unique<orv::app::QtMessageLog>();
        orv::app::loadConfig();
        orv::app::installTranslations();

        // A desktop log-out, Ctrl+C or `kill` ends the event loop like a normal quit.
        orv::platform::TerminationSignals terminationSignals;
        QObject::connect(&terminationSignals, &orv::platform::TerminationSignals::received,
                         &application, [](int signalNumber) {
                             spdlog::info("Received signal {}, quitting", signalNumber);
                             QCoreApplication::quit();
                         });

        orv::app::App app;
        QObject::connect(&instance, &SingleInstance::activationRequested, &app,
                         &orv::app::App::onAnotherStart);
        QObject::connect(&instance, &SingleInstance::linkReceived, &app,
                         &orv::app::App::onLinkReceived);
        app.init();
        if (!commandLine.link().isEmpty())
            app.openLink(commandLine.link());
        exitCode = QApplication::exec();
        // Exchanges and downloads end before the log closes: their threads write log lines.
        app.stopServices();
        spdlog::info("OrvLauncher shutting down (exit code {})", exitCode);
        // Qt's messages from here on go to standard error: the logger is about to close.
        qtMessages.reset();
        spdlog::shutdown();
    }
    return exitCode;
}
