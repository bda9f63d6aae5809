#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace orv::app {

// The launcher's options: --help, --version, --data-dir and --debug, and at most one orv:// link.
// Read before the application object exists, so that --help and --version work without a display.
// Qt's own window-system options
// (-platform, -style, ...) are accepted and left to QApplication, which reads them itself.
class CommandLine {
public:
    enum class Action { Run, ShowHelp, ShowVersion, Fail };

    // The exit code of a command line that cannot be used, as for other command-line programs.
    static constexpr int kUsageExitCode = 2;

    // `arguments` starts with the program, like argv.
    explicit CommandLine(const QStringList& arguments);

    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    Action action() const { return m_action; }
    // The folder given with --data-dir, as given; empty when the option is absent.
    QString dataDir() const { return m_dataDir; }
    // Whether --debug asks for debug lines in the log.
    bool debug() const { return m_debug; }
    // The orv:// link given, unchecked; empty when there is none.
    QString link() const { return m_link; }

    // For every action but Run: prints the help or the version on standard output, or the error
    // with a hint on standard error, and returns the process's exit code. The help names the
    // program as the application object knows it, so one must exist (no display needed).
    int report() const;

private:
    QCommandLineParser m_parser;
    Action m_action = Action::Run;
    QString m_dataDir;
    QString m_link;
    bool m_debug = false;
    QString m_error;
};

} // namespace orv::app
