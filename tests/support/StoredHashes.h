#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace orv::test {

// One line of the launcher's digest record (core::HashCache) as it lies on disk.
struct StoredHash {
    std::string sha256;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
};

// The record's entries by path, read without the launcher's code; empty when the file is missing
// or not in the record's format.
std::map<std::string, StoredHash> storedHashes(const std::filesystem::path& file);

} // namespace orv::test
