/*
 * File helpers for tests: whole-file binary reading and writing through standard streams, and a
 * lower-case hex SHA-256 from Qt's QCryptographicHash.
 */
#include "support/TestFiles.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <fstream>
#include <sstream>

namespace orv::test {

std::string readText(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    // An unopened stream yields no characters, so the result is empty rather than an exception.
    text << stream.rdbuf();
    return text.str();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string sha256Of(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

} // namespace orv::test
