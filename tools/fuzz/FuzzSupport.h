#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Shared plumbing of the fuzz targets: quiet logs, a scratch folder, and the oracle that turns a
// broken promise into a crash libFuzzer records.
namespace orv::fuzz {

// Sends every log line to a sink that drops it. Lines are still formatted, so their arguments
// are exercised.
void quietLogs();

// A folder of this process's own under the fixed scratch root ($ORV_FUZZ_SCRATCH, else the system
// temporary folder's "orv-fuzz"), emptied now and removed at a normal exit.
std::filesystem::path scratchDir(std::string_view target);

void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

// Reports `what` (and `detail`, clipped) on stderr and aborts, which libFuzzer treats as a crash.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void expect(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds)
        fail(what, detail);
}

} // namespace orv::fuzz
