#pragma once

#include "platform/TokenStore.h"

#include <filesystem>
#include <nlohmann/json_fwd.hpp>

namespace orv::platform {

// Fallback where no Secret Service runs: one JSON object of key -> value in a file that only
// the user may read (mode 0600), replaced atomically on every change.
class FileTokenStore : public TokenStore {
public:
    explicit FileTokenStore(std::filesystem::path file);

    const std::filesystem::path& file() const { return m_file; }

    bool save(const std::string& key, const std::string& value) override;
    std::optional<std::string> load(const std::string& key) override;
    bool remove(const std::string& key) override;

    // Copies every entry into `other` and, when all arrived, deletes the file, so no session is
    // left behind in plain text once a real credential store is available. True when nothing
    // remains to move.
    bool moveInto(TokenStore& other);

private:
    // The stored entries; an empty object when there is no file yet, empty when it is unreadable.
    std::optional<nlohmann::json> readEntries() const;
    bool writeEntries(const nlohmann::json& entries) const;

    std::filesystem::path m_file;
};

} // namespace orv::platform
