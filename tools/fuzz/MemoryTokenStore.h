#pragma once

#include "platform/TokenStore.h"

#include <map>
#include <optional>
#include <string>

namespace orv::fuzz {

// A credential store over a map the caller owns, so that two clients, like two starts of the
// launcher, can share one.
class MemoryTokenStore : public platform::TokenStore {
public:
    explicit MemoryTokenStore(std::map<std::string, std::string>& entries)
        : m_entries(entries) {}

    bool save(const std::string& key, const std::string& value) override {
        m_entries[key] = value;
        return true;
    }
    std::optional<std::string> load(const std::string& key) override {
        const auto it = m_entries.find(key);
        return it == m_entries.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool remove(const std::string& key) override {
        m_entries.erase(key);
        return true;
    }

private:
    std::map<std::string, std::string>& m_entries;
};

} // namespace orv::fuzz
