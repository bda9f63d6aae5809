#pragma once

#include <filesystem>
#include <string>

namespace orv::test {

// The whole file as bytes; empty when it cannot be read.
std::string readText(const std::filesystem::path& path);
// Writes `text` as the file's whole content, creating missing parent folders.
void writeText(const std::filesystem::path& path, const std::string& text);
// Lower-case hex SHA-256 computed independently of the launcher's own hashing.
std::string sha256Of(const std::string& bytes);

} // namespace orv::test
