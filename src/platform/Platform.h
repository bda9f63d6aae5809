#pragma once

#include <filesystem>
#include <string>
#include <vector>

class QProcess;

namespace orv::platform {

// What differs between operating systems in finding and running Java: the strings that select a
// downloadable runtime, the executable's name, where runtimes are usually installed, how the
// command search is run, and the classpath separator.
class Platform {
public:
    Platform() = delete;

    // Fixed at build time; never detected at run time.
    static const char* osName();
    static const char* archName();

    static const char* javaExecutableName();
    static char classpathSeparator();

    // Folders whose immediate sub-folders may each hold an installed runtime (<sub>/bin/java).
    static std::vector<std::filesystem::path> javaInstallationRoots();

    // The command that lists every `java` on the search path, one per line.
    struct Command {
        std::string program;
        std::vector<std::string> arguments;
    };
    static Command javaSearchCommand();

    // Keeps the launcher's own descriptors (idle HTTP connections among them) out of `process`'s
    // child: without this the game and every Java probe would inherit them.
    static void closeInheritedDescriptors(QProcess& process);

    // "SIGKILL", "SIGSEGV", ...: the same in every locale, unlike strsignal(). "SIG<number>" for
    // a number without a name.
    static std::string signalName(int signal);

    // The machine's physical memory in MB, 0 when it cannot be told. ORV_TEST_PHYSICAL_MEMORY_MB
    // (a positive whole number) stands in for it, so tests can pretend to run on any machine.
    static int physicalMemoryMb();
};

} // namespace orv::platform
