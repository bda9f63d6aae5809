/*
 * Keeps credentials as text values in one JSON object file. Every save and remove reads the whole
 * file, changes one key and writes everything back through AtomicFile with mode 0600. readEntries
 * tells a missing file (an empty object) apart from an unreadable one (nullopt), and each
 * operation decides how to treat the unreadable case. moveInto copies the file's entries into
 * another TokenStore and then deletes the file.
 */
#include "platform/FileTokenStore.h"

#include "models/JsonValue.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <spdlog/spdlog.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace orv::platform {

namespace {
constexpr mode_t kOwnerOnly = 0600;
}

FileTokenStore::FileTokenStore(std::filesystem::path file)
    : m_file(std::move(file)) {}

std::optional<nlohmann::json> FileTokenStore::readEntries() const {
    std::error_code ec;
    // Only a definite "does not exist" counts as empty. If the check itself fails, a read is
    // attempted and its failure is logged.
    if (!std::filesystem::exists(m_file, ec) && !ec)
        return nlohmann::json::object();
    try {
        std::ifstream stream(m_file, std::ios::binary);
        if (!stream)
            throw std::runtime_error("cannot open the file");
        // Parse errors and a non-object top level both end in the catch below, which turns them
        // into nullopt.
        auto entries = models::JsonValue::parse(stream);
        if (!entries.is_object())
            throw std::runtime_error("the file does not hold a JSON object");
        return entries;
    } catch (const std::exception& e) {
        spdlog::error("Credential file {} is unreadable: {}", utf8String(m_file),
                      models::JsonValue::describeFailure(e));
        return std::nullopt;
    }
}

bool FileTokenStore::writeEntries(const nlohmann::json& entries) const {
    std::string error;
    try {
        // The mode is passed explicitly, so a replaced file that had wider permissions also ends
        // up owner-only.
        if (AtomicFile::write(m_file, entries.dump(), &error, kOwnerOnly))
            return true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    spdlog::error("Credential file {} could not be written: {}", utf8String(m_file), error);
    return false;
}

bool FileTokenStore::save(const std::string& key, const std::string& value) {
    // An unreadable file is replaced rather than blocking every later sign-in.
    auto entries = readEntries().value_or(nlohmann::json::object());
    entries[key] = value;
    return writeEntries(entries);
}

std::optional<std::string> FileTokenStore::load(const std::string& key) {
    const auto entries = readEntries();
    if (!entries)
        return std::nullopt;
    const auto it = entries->find(key);
    if (it == entries->end())
        return std::nullopt;
    // A non-text value is logged and treated as absent.
    if (!it->is_string()) {
        spdlog::error("Credential file {} holds a non-text value for {}", utf8String(m_file), key);
        return std::nullopt;
    }
    return it->get<std::string>();
}

bool FileTokenStore::remove(const std::string& key) {
    auto entries = readEntries();
    if (!entries)
        return false;
    // With nothing erased, the file is left untouched and the removal counts as done.
    if (entries->erase(key) == 0)
        return true;
    return writeEntries(*entries);
}

bool FileTokenStore::moveInto(TokenStore& other) {
    std::error_code ec;
    // No file means nothing to move.
    if (!std::filesystem::exists(m_file, ec))
        return true;
    const auto entries = readEntries();
    if (!entries)
        return false;
    // Stops at the first non-text value or failed save. Entries already copied stay in `other`,
    // and the file is kept, so a later call copies them again.
    for (const auto& [key, value] : entries->items()) {
        if (!value.is_string() || !other.save(key, value.get<std::string>()))
            return false;
    }
    // The file is deleted only after every entry has been saved elsewhere.
    std::filesystem::remove(m_file, ec);
    if (ec) {
        spdlog::error("Credential file {} could not be removed: {}", utf8String(m_file),
                      ec.message());
        return false;
    }
    spdlog::info("Moved the stored session from {} to the Secret Service", utf8String(m_file));
    return true;
}

} // namespace orv::platform
