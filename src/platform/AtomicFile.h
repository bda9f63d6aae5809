#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orv::platform {

// Replaces a file's content all at once: the data goes to a temporary file in the same folder,
// is flushed to disk and renamed over the target, so a crash or a full disk never leaves a
// half-written file behind.
class AtomicFile {
public:
    AtomicFile() = delete;

    // Returns false and fills `error` (when given) if any step failed; the target is then
    // untouched and no temporary file is left. Without `mode` a replaced file keeps its
    // permissions and a new one gets 0644.
    static bool write(const std::filesystem::path& target, std::string_view data,
                      std::string* error = nullptr, std::optional<mode_t> mode = std::nullopt);

    // Removes the temporary files that writes of `target` left behind when the process was
    // killed before it could finish them. Only call it while nothing is writing `target`.
    // Returns how many were removed.
    static int removeLeftovers(const std::filesystem::path& target);
};

} // namespace orv::platform
