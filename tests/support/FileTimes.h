#pragma once

#include <cstdint>
#include <filesystem>

namespace orv::test {

// File time stamps in nanoseconds since the epoch, as stat reports them (links followed).
std::int64_t modifiedNs(const std::filesystem::path& path);
std::int64_t changedNs(const std::filesystem::path& path);
// Sets the access and modification time; the change time moves to now, as it always does.
void setModifiedNs(const std::filesystem::path& path, std::int64_t ns);
// Returns once a file changed now in `folder` gets a change time later than `ns`: the file
// system's clock has ticked past it. Time stamps are taken from a coarse clock, so files
// written within one tick share a stamp.
void waitForFileClockPast(const std::filesystem::path& folder, std::int64_t ns);

} // namespace orv::test
