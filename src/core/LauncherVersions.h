#pragma once

#include <optional>
#include <string>

namespace orv::core {

// What the community API says of launcher versions. Blocking exchanges; any thread.
class LauncherVersions {
public:
    struct Release {
        std::string version;
        std::string releaseNotes;
        std::string downloadUrl; // empty when the API names none
    };

    LauncherVersions() = delete;

    // The version the API requires instead of this one; empty when this one may run, and when
    // the API cannot say (a launcher that cannot reach it still starts).
    static std::string requiredInstead();
    // A published release newer than this launcher, asked with the player's token; empty when
    // there is none or the answer cannot be read.
    static std::optional<Release> newerRelease(const std::string& accessToken);

    // A newer release the player has not been told of yet (newerRelease, minus the version
    // announced last); remembered in the data folder as announced from now on, so each version is
    // announced once, across restarts.
    static std::optional<Release> unannouncedRelease(const std::string& accessToken);
    // Where the player downloads `release`: its download_url when that is a web address, else
    // `fallback`. Anything else from the API (a file, a script) is never opened.
    static std::string downloadPage(const Release& release, const std::string& fallback);
};

} // namespace orv::core
