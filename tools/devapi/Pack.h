#pragma once

#include "models/LaunchConfig.h"
#include "models/PackManifest.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orv::devapi {

// One file of a pack as read at start.
struct PackFile {
    std::string path;             // relative to the pack folder, "/"-separated, UTF-8
    std::filesystem::path source; // the file to serve (a link's target inside the pack)
    std::int64_t size = 0;
    std::string sha256;
};

// The files of one pack folder, read and hashed once at start.
class Pack {
public:
    // Every regular file below `folder`, in path order. Fails (nullopt and a reason in `error`)
    // when the folder is missing or unreadable, holds no file, holds something that is neither a
    // folder nor a regular file, a link that leads out of it or to a folder, a file that cannot
    // be read, or a path the launcher would refuse to install.
    static std::optional<Pack> load(const std::filesystem::path& folder, std::string& error);

    const std::filesystem::path& root() const { return m_root; }
    const std::vector<PackFile>& files() const { return m_files; }
    // Null when the pack has no file at exactly this path.
    const PackFile* find(const std::string& path) const;
    // Changes whenever a file is added, removed, renamed or changed.
    const std::string& version() const { return m_version; }

    models::PackManifest manifest(const std::string& packId, const std::string& baseUrl,
                                  const models::LaunchConfig& launch, int javaVersion) const;
    // Adds the keys of the pack's "<folder>.keys.json" (beside the folder, not served) to the
    // JSON of its manifest: {"files": {path: {key: value}}, "launch": {key: value}}. They
    // carry what the manifest model may not know yet (preserve, optional, join_server).
    void addExtraKeys(nlohmann::json& manifest) const;

private:
    bool loadExtraKeys(const std::filesystem::path& folder, std::string& error);

    std::filesystem::path m_root; // canonical
    std::vector<PackFile> m_files;
    std::map<std::string, std::size_t> m_byPath;
    std::string m_version;
    nlohmann::json m_extraKeys = nlohmann::json::object();
};

// True when `path` names `root` itself or something below it, compared component by component
// (both are expected canonical).
bool isWithin(const std::filesystem::path& root, const std::filesystem::path& path);

} // namespace orv::devapi
