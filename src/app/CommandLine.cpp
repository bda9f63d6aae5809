/*
 * Parses the launcher's arguments once, in the constructor, into a single action: run, show help,
 * show version, or fail with an error text. report() then prints what that action needs and
 * returns the exit code. Qt's own start-up options are registered but hidden from help, so they
 * pass without being listed. At most one play link is accepted as a positional argument. The
 * checks run in a fixed order: parse error, unexpected argument, help, version, then an empty data
 * folder.
 */
#include "app/CommandLine.h"

#include "BuildInfo.h"
#include "app/PlayLink.h"

#include <QCoreApplication>

#include <cstdio>

namespace orv::app {

namespace {

const QString kDataDir = QStringLiteral("data-dir");

struct QtOption {
    const char* name;
    bool takesValue;
};

// The options QGuiApplication and QApplication read from the command line themselves.
constexpr QtOption kQtOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"qwindowicon", true},   {"qwindowtitle", true},
    {"session", true},       {"style", true},
    {"stylesheet", true},    {"display", true},
    {"geometry", true},      {"title", true},
    {"name", true},          {"reverse", false},
    {"widgetcount", false},  {"nograb", false},
    {"dograb", false},       {"sync", false},
};

// Writes the text in the local 8-bit encoding and flushes at once, so the text is out before
// report() hands back its exit code.
void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// One link is welcome; whether it is a good one is judged, and logged, once the launcher runs.
QString unexpectedArgument(const QStringList& positional) {
    if (positional.isEmpty())
        return {};
    if (!PlayLink::isLink(positional.first()))
        return positional.first();
    return positional.value(1);
}

} // namespace

CommandLine::CommandLine(const QStringList& arguments) {
    // Qt's options start with one dash and are whole words ("-platform"), not bundled letters.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.setApplicationDescription(
        QStringLiteral("Launcher for the Orv community's Minecraft servers.\n"
                       "One copy runs per data folder: starting another brings its window to the "
                       "front."));
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
        QStringLiteral("Shows this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the launcher's version."));
    const QCommandLineOption dataDir(
        kDataDir,
        QStringLiteral("Keeps settings, packs, Java runtimes and logs in <folder> for this run "
                       "instead of $XDG_DATA_HOME/OrvLauncher (~/.local/share/OrvLauncher)."),
        QStringLiteral("folder"));
    const QCommandLineOption debug(
        QStringLiteral("debug"),
        QStringLiteral("Writes debug lines to the log file too (as does ORV_LOG_LEVEL=debug in "
                       "the environment). Without it the log keeps to info, warnings and errors."));
    m_parser.addOption(help);
    m_parser.addOption(version);
    m_parser.addOption(dataDir);
    m_parser.addOption(debug);
    m_parser.addPositionalArgument(
        QStringLiteral("link"),
        QStringLiteral("orv://play/<server-id>: selects that server and asks whether to play on "
                       "it. Passed on to the copy that already runs."),
        QStringLiteral("[link]"));
    // Without these registrations, parse() would reject "-platform xcb" as an unknown option.
    // Giving the value-taking ones a value name also keeps "xcb" from being read as the positional
    // link.
    for (const QtOption& qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        m_parser.addOption(option);
    }

    // A parse error wins over everything, and an unexpected argument wins over --help. So "--help
    // foo" fails rather than printing help, and --help wins over --version when both are given.
    if (!m_parser.parse(arguments)) {
        m_action = Action::Fail;
        m_error = m_parser.errorText();
    } else if (const QString extra = unexpectedArgument(m_parser.positionalArguments());
               !extra.isNull()) {
        m_action = Action::Fail;
        m_error = QStringLiteral("Unexpected argument '%1'.").arg(extra);
    } else if (m_parser.isSet(help)) {
        m_action = Action::ShowHelp;
    } else if (m_parser.isSet(version)) {
        m_action = Action::ShowVersion;
    } else if (m_parser.isSet(dataDir) && m_parser.value(dataDir).isEmpty()) {
        m_action = Action::Fail;
        m_error = QStringLiteral("The data folder given with --data-dir is empty.");
    } else {
        m_dataDir = m_parser.value(dataDir);
        m_debug = m_parser.isSet(debug);
        // If no link was given, value(0) leaves m_link a null QString.
        m_link = m_parser.positionalArguments().value(0);
    }
}

// The Run action prints nothing and returns 0, the same as help and version, so callers must check
// the action themselves to tell running apart from an early exit.
int CommandLine::report() const {
    switch (m_action) {
    case Action::ShowHelp:
        print(stdout, m_parser.helpText());
        return 0;
    case Action::ShowVersion:
        print(stdout, QStringLiteral("OrvLauncher %1\n").arg(QLatin1String(kVersion)));
        return 0;
    case Action::Fail:
        print(stderr, QStringLiteral("OrvLauncher: %1\nTry '%2 --help' for the options.\n")
                          .arg(m_error, QCoreApplication::arguments().value(0, "OrvLauncher")));
        return kUsageExitCode;
    case Action::Run:
        break;
    }
    return 0;
}

} // namespace orv::app
