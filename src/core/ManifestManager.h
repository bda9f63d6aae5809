#pragma once

#include <QObject>

#include <filesystem>
#include <string>

namespace orv::core {

// Pack manifests and the files they describe. The hashing helpers are static and thread-safe:
// download workers call them on their own threads.
class ManifestManager : public QObject {
    Q_OBJECT

public:
    explicit ManifestManager(QObject* parent = nullptr);

    // SHA-256 of the file's bytes as 64 lower-case hex digits, streamed through a 64 KiB buffer.
    // Empty when the file cannot be opened (logged) or the digest library fails (not logged).
    static std::string sha256File(const std::filesystem::path& path);
    static std::string sha256File(const std::string& utf8Path);

    // True when `expectedSha256` is empty (no check) or equals the file's digest exactly;
    // upper-case hex never matches.
    static bool verifyFile(const std::filesystem::path& path, const std::string& expectedSha256);
};

} // namespace orv::core
