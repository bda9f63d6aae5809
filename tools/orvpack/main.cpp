// orv-pack: builds, checks and compares the pack manifests the launcher installs from. Output is
// English on purpose: it is a tool for the people who publish packs, not for players.

#include "ManifestBuilder.h"
#include "PackCheck.h"
#include "PackDiff.h"
#include "core/ManifestManager.h"
#include "models/JsonValue.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using orv::models::PackManifest;

// Exit code 1 means the work ran and found something wrong; 0, returned on success and for --help,
// is the only other code the tool returns.
constexpr int kProblemsFound = 1; // build: the folder was refused; check: a file failed
constexpr int kUsage = 2;         // bad arguments, or a manifest that cannot be used

// Printed to standard error when no command or an unknown command is given, and to standard output
// when the command itself is --help or -h.
const char* const kUsageText = R"(Usage: orv-pack COMMAND ...

Commands:
  build FOLDER --base-url URL [--launch FILE] [--java N] [-o FILE]
        Writes the manifest of the pack in FOLDER.
  check MANIFEST_URL
        Downloads the manifest and every file it lists, and reports the files that
        are missing or differ.
  diff OLD.json NEW.json
        Shows what a player's next Play downloads, replaces and deletes.

Run "orv-pack COMMAND --help" for a command's options.
)";

// Every error and warning goes to standard error with the program's name in front, so standard
// output carries only the manifest, the check report or the diff.
void fail(const std::string& message) {
    std::cerr << "orv-pack: " << message << '\n';
}

// Parses a command's arguments; an exit code when the command should not run.
std::optional<int> parse(QCommandLineParser& parser, const QStringList& arguments,
                         int positionals) {
    // Each command's parser gets --help and --verbose here, so the commands only add their own
    // options before calling this.
    parser.addHelpOption();
    parser.addOption({QStringLiteral("verbose"), QStringLiteral("Log what the engine does.")});
    if (!parser.parse(arguments)) {
        fail(parser.errorText().toStdString());
        return kUsage;
    }
    // Help wins over the positional count, so "orv-pack build --help" prints help and exits 0
    // without a FOLDER.
    if (parser.isSet(QStringLiteral("help"))) {
        std::cout << parser.helpText().toStdString();
        return 0;
    }
    // The count must match exactly: one argument too many is refused just like one too few.
    if (parser.positionalArguments().size() != positionals) {
        fail("expected " + std::to_string(positionals) + " argument(s); see --help");
        return kUsage;
    }
    // The level was set to off in main; it is raised only after parsing succeeded.
    if (parser.isSet(QStringLiteral("verbose")))
        spdlog::set_level(spdlog::level::debug);
    return std::nullopt;
}

// Command-line text goes through UTF-8 into a path, the same conversion used for every path this
// tool opens.
fs::path localPath(const QString& text) {
    return orv::platform::utf8Path(text.toStdString());
}

// A file that cannot be read and a file that is not a manifest give different messages, but both
// come back as nullopt, which diff turns into kUsage.
std::optional<PackManifest> readManifest(const fs::path& file) {
    const std::optional<std::string> text = orv::platform::readText(file);
    if (!text) {
        fail("cannot read " + orv::platform::utf8String(file));
        return std::nullopt;
    }
    try {
        // Both the JSON parse and the conversion to PackManifest may throw; either error's text is
        // appended to the message.
        return orv::models::JsonValue::parse(*text).get<PackManifest>();
    } catch (const std::exception& e) {
        fail(orv::platform::utf8String(file) + " is not a pack manifest: " + e.what());
        return std::nullopt;
    }
}

// The manifest path relative to the pack folder when it lies inside, so it is not listed.
std::optional<std::string> insideFolder(const fs::path& folder, const fs::path& output) {
    std::error_code ec;
    // weakly_canonical resolves the parts that exist and keeps the rest, so an output file not yet
    // written still compares correctly against the folder.
    const fs::path root = fs::weakly_canonical(folder, ec);
    const fs::path file = fs::weakly_canonical(output, ec);
    const fs::path relative = file.lexically_relative(root);
    // For folder "pack" and output "pack/manifest.json" the relative path is "manifest.json" and
    // it is excluded; for output "out/m.json" it starts with "..", lies outside, and nothing is
    // excluded.
    if (ec || relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    // Returned with forward slashes, whatever the platform's separator.
    return orv::platform::genericUtf8String(relative);
}

// Validates every option before touching the folder, so bad arguments exit 2 without hashing
// anything; only a refused folder exits 1.
int build(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes the manifest of the pack in FOLDER: every file with its size and "
                       "SHA-256, except those FOLDER/.orvignore names."));
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("The pack's files."));
    parser.addOption({QStringLiteral("base-url"),
                      QStringLiteral("Where the files are published (http or https)."),
                      QStringLiteral("URL")});
    parser.addOption({QStringLiteral("launch"),
                      QStringLiteral("A JSON file holding the launch section."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("java"),
                      QStringLiteral("The Java major version the game needs (default 21)."),
                      QStringLiteral("N")});
    parser.addOption(
        {QStringLiteral("pack-id"), QStringLiteral("The pack's name."), QStringLiteral("ID")});
    parser.addOption({QStringLiteral("pack-version"), QStringLiteral("The pack's revision."),
                      QStringLiteral("VERSION")});
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("Write the manifest here instead of to standard output."),
                      QStringLiteral("FILE")});
    if (const std::optional<int> exit = parse(parser, arguments, 1))
        return *exit;

    orv::pack::BuildOptions options;
    // packBaseUrl returns nullopt for anything that is not an absolute http or https URL, or that
    // has a query; the value it returns is the one stored.
    const std::optional<std::string> baseUrl =
        orv::pack::packBaseUrl(parser.value(QStringLiteral("base-url")).toStdString());
    if (!baseUrl) {
        fail("--base-url must be an absolute http or https URL without a query");
        return kUsage;
    }
    options.baseUrl = *baseUrl;
    // Without --java, options.javaVersion keeps whatever BuildOptions starts with.
    if (parser.isSet(QStringLiteral("java"))) {
        bool number = false;
        // toInt clears number for text that is not an integer, so "17.0" and "seventeen" are
        // refused, as is 7 for being below 8.
        options.javaVersion = parser.value(QStringLiteral("java")).toInt(&number);
        if (!number || options.javaVersion < 8) {
            fail("--java must be a Java major version, 8 or later");
            return kUsage;
        }
    }
    if (parser.isSet(QStringLiteral("launch"))) {
        const fs::path file = localPath(parser.value(QStringLiteral("launch")));
        const std::optional<std::string> text = orv::platform::readText(file);
        if (!text) {
            fail("cannot read " + orv::platform::utf8String(file));
            return kUsage;
        }
        try {
            // requireObject rejects JSON that is not an object, such as an array, before it is
            // read as a LaunchConfig; any failure here exits with kUsage.
            options.launch =
                orv::models::JsonValue::requireObject(orv::models::JsonValue::parse(*text))
                    .get<orv::models::LaunchConfig>();
        } catch (const std::exception& e) {
            fail(orv::platform::utf8String(file) + " is not a launch section: " + e.what());
            return kUsage;
        }
    }
    // An option that is not given leaves an empty string.
    options.packId = parser.value(QStringLiteral("pack-id")).toStdString();
    options.packVersion = parser.value(QStringLiteral("pack-version")).toStdString();

    const fs::path folder = localPath(parser.positionalArguments().at(0));
    const bool toFile = parser.isSet(QStringLiteral("output"));
    // The output path is read even without -o, but it is used only when toFile is true.
    const fs::path output = localPath(parser.value(QStringLiteral("output")));
    if (toFile) {
        // Keeps the manifest out of its own file list when it is written into the pack folder, so
        // a rebuild does not list the previous output.
        if (const std::optional<std::string> inside = insideFolder(folder, output))
            options.excluded.insert(*inside);
    }

    orv::pack::ManifestBuilder builder(folder);
    std::string error;
    // On failure build returns nullopt and fills error, which is printed as is.
    const std::optional<PackManifest> manifest = builder.build(options, error);
    if (!manifest) {
        fail(error);
        return kProblemsFound;
    }
    // A record warning is reported but does not stop the build or change the exit code.
    if (!builder.recordWarning().empty())
        fail("warning: " + builder.recordWarning());
    const orv::pack::BuildStats& stats = builder.stats();
    std::cerr << "Listed " << stats.files << " files; hashed " << stats.hashed << " of them, "
              << stats.fromRecord << " unchanged since the last build\n";

    // The trailing newline goes out to both standard output and the file.
    const std::string text = orv::core::ManifestManager::toText(*manifest) + '\n';
    if (!toFile) {
        std::cout << text << std::flush;
        return 0;
    }
    // A failed write exits with kUsage, not kProblemsFound, because the pack itself was fine.
    if (!orv::platform::AtomicFile::write(output, text, &error)) {
        fail("cannot write " + orv::platform::utf8String(output) + ": " + error);
        return kUsage;
    }
    return 0;
}

int check(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Downloads the manifest and every file it lists from its base URL and each mirror, and "
        "reports each file that is missing or has another size or SHA-256. Exit code 1 if any."));
    parser.addPositionalArgument(QStringLiteral("MANIFEST_URL"),
                                 QStringLiteral("Where the manifest is published."));
    parser.addOption({QStringLiteral("token"),
                      QStringLiteral("A bearer token, for packs that need one (sent over https, "
                                     "or to the manifest's own origin)."),
                      QStringLiteral("TOKEN")});
    if (const std::optional<int> exit = parse(parser, arguments, 1))
        return *exit;

    const std::string url = parser.positionalArguments().at(0).toStdString();
    const std::string token = parser.value(QStringLiteral("token")).toStdString();
    // The token is used for fetching the manifest here and again for the file downloads in run.
    const orv::models::Result<PackManifest> manifest =
        orv::pack::PackCheck::fetchManifest(url, token);
    if (!manifest) {
        fail("cannot use the manifest at " + url + ": " + manifest.error().detail);
        return kUsage;
    }
    // Downloaded files go into this folder, which QTemporaryDir removes when it goes out of scope
    // at the end of the function.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        fail("cannot create a temporary folder: " + scratch.errorString().toStdString());
        return kUsage;
    }
    orv::pack::PackCheck packCheck;
    // The manifest URL is passed with the token; by the option's help, the token is sent only over
    // https or to that URL's origin.
    packCheck.setAccessToken(token, url);
    const auto problems = packCheck.run(*manifest, localPath(scratch.path()));
    for (const orv::pack::PackCheck::Problem& problem : problems)
        std::cout << problem.path << ": " << problem.reason << " (from " << problem.source << ")\n";
    // The base URL plus each mirror: a manifest with two mirrors reports "3 sources".
    const std::size_t sources = 1 + manifest->mirrors.size();
    std::cout << "Checked " << manifest->files.size() << " files from " << sources
              << (sources == 1 ? " source" : " sources") << ": "
              << (problems.empty() ? "all good" : std::to_string(problems.size()) + " failed")
              << '\n';
    return problems.empty() ? 0 : kProblemsFound;
}

int diff(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows what the next Play of a player who installed OLD downloads, "
                       "replaces and deletes once NEW is published."));
    parser.addPositionalArgument(QStringLiteral("OLD"), QStringLiteral("The published manifest."));
    parser.addPositionalArgument(QStringLiteral("NEW"), QStringLiteral("The manifest to publish."));
    if (const std::optional<int> exit = parse(parser, arguments, 2))
        return *exit;
    const std::optional<PackManifest> previous =
        readManifest(localPath(parser.positionalArguments().at(0)));
    const std::optional<PackManifest> next =
        readManifest(localPath(parser.positionalArguments().at(1)));
    // Both files are read before this test, so a bad OLD and a bad NEW are both reported in one
    // run.
    if (!previous || !next)
        return kUsage;
    // Only the new manifest is checked, since it is the one about to be published; a non-empty
    // string is the reason the launcher would give for refusing it.
    if (std::string unsafe = orv::core::ManifestManager::unsafePathError(*next); !unsafe.empty()) {
        fail("the new manifest would be refused by the launcher: " + unsafe);
        return kUsage;
    }
    std::cout << orv::pack::PackDiff::compare(*previous, *next).text();
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orv-pack"));
    // The engine's log lines are for --verbose, on standard error; standard output is the result.
    spdlog::set_default_logger(spdlog::stderr_logger_mt("orv-pack"));
    // Logging stays off unless parse sees --verbose.
    spdlog::set_level(spdlog::level::off);

    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::cerr << kUsageText;
        return kUsage;
    }
    // QCommandLineParser::parse treats the first entry as the program name, so the command is
    // removed from position 1 and added to that name; "orv-pack build pack" then parses as
    // "orv-pack build" with the single positional "pack".
    const QString command = arguments.takeAt(1);
    arguments[0] += QLatin1Char(' ') + command;
    if (command == QLatin1String("build"))
        return build(arguments);
    if (command == QLatin1String("check"))
        return check(arguments);
    if (command == QLatin1String("diff"))
        return diff(arguments);
    // --help is recognised only in the command's place; anywhere later it belongs to the command's
    // parser.
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::cout << kUsageText;
        return 0;
    }
    fail("unknown command \"" + command.toStdString() + "\"");
    std::cerr << kUsageText;
    return kUsage;
}
