#include "platform/Platform.h"

#include <cstdlib>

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
    return {"which", {"-a", "java"}};
}

} // namespace orv::platform
