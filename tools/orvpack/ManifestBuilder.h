#pragma once

#include "models/LaunchConfig.h"
#include "models/PackManifest.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace orv::pack {

struct BuildOptions {
    std::string baseUrl;
    models::LaunchConfig launch;
    std::int32_t javaVersion = 21;
    std::string packId;
    std::string packVersion;
    // Paths below the folder ("/"-separated) that are never listed: the manifest being written,
    // when it lies inside.
    std::set<std::string> excluded;
};

struct BuildStats {
    std::size_t files = 0;
    std::size_t hashed = 0;     // read from disk this run
    std::size_t fromRecord = 0; // digest taken from the record, file not opened
};

// The manifest of a pack folder: every regular file not ignored by the folder's .orvignore, with
// its size and SHA-256, sorted by path. The digests are recorded in the folder (the launcher's
// own record format), so an unchanged file is not read again by the next build.
class ManifestBuilder {
public:
    static constexpr const char* kIgnoreFile = ".orvignore";
    static constexpr const char* kRecordFile = ".orv-pack-hashes";

    explicit ManifestBuilder(std::filesystem::path folder);

    // Nullopt with `error` naming the path when the folder holds something a launcher would
    // refuse to install (a name with a backslash, a name and its ".part", anything under
    // ".orv"), a link that leads outside the folder or to a folder, a file that is neither a
    // regular file nor a folder, a name that is not UTF-8, a file that cannot be read, or no
    // file at all.
    std::optional<models::PackManifest> build(const BuildOptions& options, std::string& error);

    const BuildStats& stats() const { return m_stats; }
    // Why the record could not be written by the last build; empty when it was (or needed not).
    const std::string& recordWarning() const { return m_recordWarning; }

private:
    std::filesystem::path m_folder;
    BuildStats m_stats;
    std::string m_recordWarning;
};

// The base address as the launcher needs it: an absolute http(s) URL ending in "/" (the
// launcher appends each path without a separator). Nullopt when it is not one.
std::optional<std::string> packBaseUrl(const std::string& url);

} // namespace orv::pack
