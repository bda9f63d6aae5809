/*
 * Parses the launcher's on-disk digest record: a version line, then one line per entry of six
 * whitespace-separated fields, a single space and the path, which may contain spaces.
 */
#include "support/StoredHashes.h"

#include <fstream>
#include <sstream>

namespace orv::test {

std::map<std::string, StoredHash> storedHashes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::string line;
    if (!std::getline(stream, line) || line != "orv-hashes 1")
        return {};
    std::map<std::string, StoredHash> entries;
    while (std::getline(stream, line)) {
        std::istringstream fields(line);
        StoredHash entry;
        std::string path;
        fields >> entry.sha256 >> entry.size >> entry.mtimeNs >> entry.ctimeNs >> entry.inode >>
            entry.device;
        // Any malformed line empties the whole result; a repeated path keeps its last line.
        if (!fields || fields.get() != ' ' || !std::getline(fields, path))
            return {};
        entries[path] = entry;
    }
    return entries;
}

} // namespace orv::test
