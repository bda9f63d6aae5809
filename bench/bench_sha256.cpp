// Hashes one file with ManifestManager::sha256File and prints the digest and the time taken.
#include "core/ManifestManager.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const std::string digest =
        orv::core::ManifestManager::sha256File(std::filesystem::path(argv[1]));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    if (digest.empty())
        return 1;
    std::printf("%s  %s\nseconds %.3f\n", digest.c_str(), argv[1], elapsed.count());
    return 0;
}
