/*
 * Gives the fuzz targets silent logging, a scratch folder per process that is removed at normal
 * exit, a binary file writer, and a failure report that aborts. scratchDir records its folder in a
 * function-local static, which removeScratch reads at exit.
 */
#include "FuzzSupport.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>

namespace orv::fuzz {

namespace fs = std::filesystem;

namespace {

fs::path& ownScratch() {
    static fs::path dir;
    return dir;
}

void removeScratch() {
    std::error_code ignored;
    // An empty path means scratchDir was never called, so there is nothing to remove.
    if (!ownScratch().empty())
        fs::remove_all(ownScratch(), ignored);
}

} // namespace

void quietLogs() {
    auto logger =
        std::make_shared<spdlog::logger>("fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
    // At trace level, every log call is formatted before the sink drops it.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

fs::path scratchDir(std::string_view target) {
    fs::path root;
    if (const char* configured = std::getenv("ORV_FUZZ_SCRATCH"); configured && *configured)
        root = configured;
    else
        root = fs::temp_directory_path() / "orv-fuzz";
    // The process id keeps a reproduction run apart from a fuzzing run of the same target.
    const fs::path dir = root / (std::string(target) + "." + std::to_string(::getpid()));
    std::error_code ignored;
    // Clears leftovers of an earlier process with the same id. Removal errors are ignored, but
    // create_directories throws if the folder cannot be made.
    fs::remove_all(dir, ignored);
    fs::create_directories(dir);
    // The exit handler is registered only on the first call. A later call replaces the recorded
    // folder, so only the last one is removed.
    if (ownScratch().empty())
        std::atexit(removeScratch);
    ownScratch() = dir;
    return dir;
}

void writeFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    // Checked after close, so that a failed flush counts as a failed write.
    expect(out.good(), "cannot write the scratch file", path.string());
}

void fail(std::string_view what, std::string_view detail) {
    constexpr std::size_t kShown = 400;
    std::fprintf(stderr, "\n==ORV-FUZZ== %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) {
        // A detail of 1000 characters prints its first 400, followed by "...".
        const std::size_t shown = std::min(detail.size(), kShown);
        std::fprintf(stderr, "==ORV-FUZZ== %.*s%s\n", static_cast<int>(shown), detail.data(),
                     detail.size() > shown ? "..." : "");
    }
    std::fflush(stderr);
    // abort is what libFuzzer records as a crash, with the input that caused it.
    std::abort();
}

} // namespace orv::fuzz
