/*
 * Supplies the Linux answers of the platform seam: OS and architecture names, the Java executable
 * and classpath separator, folders where Java may be installed, how to list java on the PATH,
 * signal names and physical memory. The build fails on any other OS, and on any architecture
 * except x86-64 and AArch64.
 */
#include "platform/Platform.h"

#include <QProcess>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#if !defined(__linux__)
#error "Only the Linux backend of the platform seam exists"
#endif

namespace orv::platform {

const char* Platform::osName() {
    return "linux";
}

const char* Platform::archName() {
#if defined(__x86_64__)
    return "x64";
#elif defined(__aarch64__)
    return "aarch64";
#else
#error "Unsupported architecture"
#endif
}

const char* Platform::javaExecutableName() {
    return "java";
}

char Platform::classpathSeparator() {
    return ':';
}

std::vector<std::filesystem::path> Platform::javaInstallationRoots() {
    // Fixed system folders come first, then per-user ones under HOME when it is set and not empty.
    std::vector<std::filesystem::path> roots{"/usr/lib/jvm", "/usr/lib64/jvm", "/usr/java",
                                             "/opt/java"};
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        const std::filesystem::path base(home);
        roots.push_back(base / ".jdks");
        roots.push_back(base / ".sdkman" / "candidates" / "java");
    }
    return roots;
}

Platform::Command Platform::javaSearchCommand() {
    // "-a" lists every java on the PATH, not just the first.
    return {"which", {"-a", "java"}};
}

void Platform::closeInheritedDescriptors(QProcess& process) {
    // Runs in the forked child before exec, so only async-signal-safe calls. Marking instead of
    // closing keeps QProcess's own error pipe working until exec succeeds.
    process.setChildProcessModifier([] {
        // One call marks every descriptor from 3 upward as close-on-exec, leaving stdin, stdout
        // and stderr to the child. If the call fails, the loop below marks the descriptors one by
        // one.
        if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
            return;
        const long limit = ::sysconf(_SC_OPEN_MAX);
        // The loop stops at the open-file limit, or at 65536 when the limit is unknown or larger.
        // With a limit of 1024, descriptors 3 to 1023 are marked.
        for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0)
                ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    });
}

std::string Platform::signalName(int signal) {
    // glibc's abbreviation is untranslated; strsignal()'s description follows the locale.
    if (const char* abbreviation = ::sigabbrev_np(signal); abbreviation != nullptr)
        return std::string("SIG") + abbreviation;
    return "SIG" + std::to_string(signal);
}

int Platform::physicalMemoryMb() {
    constexpr long long kMb = 1024LL * 1024LL;
    // A test override is accepted only as a whole positive decimal number: "8192" gives 8192,
    // while "8g", "0" or "" fall through to the real value.
    if (const char* pretended = std::getenv("ORV_TEST_PHYSICAL_MEMORY_MB"); pretended != nullptr) {
        char* end = nullptr;
        const long long mb = std::strtoll(pretended, &end, 10);
        if (end != pretended && *end == '\0' && mb > 0)
            return static_cast<int>(std::min<long long>(mb, INT_MAX));
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Returns 0 when the system cannot tell.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // The product is taken in long long before dividing so it cannot overflow long; the result is
    // clamped to INT_MAX.
    const long long mb = static_cast<long long>(pages) * pageSize / kMb;
    return static_cast<int>(std::min<long long>(mb, INT_MAX));
}

} // namespace orv::platform
