#pragma once

#include <optional>
#include <string>

namespace orv::app {

// What the community API says of launcher versions. Blocking exchanges; any thread.
class LauncherVersions {
public:
    struct Release {
        std::string version;
        std::string releaseNotes;
    };

    LauncherVersions() = delete;

    // The version the API requires instead of this one; empty when this one may run, and when
    // the API cannot say (a launcher that cannot reach it still starts).
    static std::string requiredInstead();
    // A published release newer than this launcher, asked with the player's token; empty when
    // there is none or the answer cannot be read.
    static std::optional<Release> newerRelease(const std::string& accessToken);
};

} // namespace orv::app
