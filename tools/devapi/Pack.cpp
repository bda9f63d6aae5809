/*
 * Hashes every file below a pack folder once at start and keeps them sorted by path, with an index
 * from path to position. Links are followed only when their canonical target lies inside the
 * canonical root and is a regular file; the bytes then come from that target. The pack version is
 * derived from the sorted paths and digests, so it does not depend on directory iteration order.
 * An optional keys file beside the folder is checked against the loaded paths, then merged into
 * manifest JSON by addExtraKeys.
 */
#include "Pack.h"

#include "core/ManifestManager.h"
#include "platform/FileSystem.h"
#include "platform/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace orv::devapi {

namespace {

std::string inQuotes(const std::string& text) {
    return "'" + text + "'";
}
// Error messages show the generic UTF-8 form, so separators read as "/".
std::string inQuotes(const fs::path& path) {
    return inQuotes(platform::genericUtf8String(path));
}

// Size and SHA-256 of the file's bytes; false with the system's reason when it cannot be read.
bool digestFile(const fs::path& path, PackFile& file, std::string& reason) {
    // O_CLOEXEC keeps the descriptor out of any child process started while the file is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    platform::Sha256 digest;
    // Reading in 64 KiB chunks keeps memory fixed whatever the file size. An empty file ends on
    // the first read, with size 0 and the digest of no bytes.
    std::vector<char> buffer(64 * 1024);
    std::int64_t size = 0;
    bool ok = true;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count == 0)
            break;
        if (count < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR)
                continue;
            reason = std::strerror(errno);
            ok = false;
            break;
        }
        size += count;
        if (!digest.update(buffer.data(), static_cast<std::size_t>(count))) {
            reason = "the digest failed";
            ok = false;
            break;
        }
    }
    ::close(fd);
    // The descriptor is closed before the result is checked, so every path after a successful open
    // releases it.
    if (!ok)
        return false;
    file.sha256 = digest.finish();
    file.size = size;
    if (file.sha256.empty()) {
        reason = "the digest failed";
        return false;
    }
    return true;
}

} // namespace

// Compares whole components at the same position: for root /a/b, both /a/b/c and /a/b match, but
// /a/bc does not, because bc differs from b as a component.
bool isWithin(const fs::path& root, const fs::path& path) {
    auto at = path.begin();
    for (const fs::path& part : root) {
        if (at == path.end() || *at != part)
            return false;
        ++at;
    }
    return true;
}

std::optional<Pack> Pack::load(const fs::path& folder, std::string& error) {
    std::error_code ec;
    // status follows links, so a link to a folder is accepted as the pack folder. Any error is
    // reported as a missing folder.
    const fs::file_status status = fs::status(folder, ec);
    if (ec || !fs::exists(status)) {
        error = "folder " + inQuotes(folder) + " does not exist";
        return std::nullopt;
    }
    if (!fs::is_directory(status)) {
        error = inQuotes(folder) + " is not a folder";
        return std::nullopt;
    }

    Pack pack;
    // The root is made canonical so that canonical link targets can be compared with it by
    // isWithin.
    pack.m_root = fs::canonical(folder, ec);
    if (ec) {
        error = "cannot resolve " + inQuotes(folder) + ": " + ec.message();
        return std::nullopt;
    }
    fs::recursive_directory_iterator it(pack.m_root, fs::directory_options::none, ec);
    if (ec) {
        error = "cannot read folder " + inQuotes(folder) + ": " + ec.message();
        return std::nullopt;
    }
    // increment reports failures through ec instead of throwing. The same ec is checked again
    // after the loop.
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        const std::string relative =
            platform::genericUtf8String(entry.lexically_relative(pack.m_root));
        // symlink_status describes the entry itself, so a link is told apart from what it names.
        const fs::file_status own = it->symlink_status(ec);
        if (ec) {
            error = "cannot examine " + inQuotes(relative) + ": " + ec.message();
            return std::nullopt;
        }
        // Folders add no entry of their own, though the iterator still descends into them. A link
        // to a folder is not a directory here and is refused below.
        if (fs::is_directory(own))
            continue;

        PackFile file;
        file.path = relative;
        file.source = entry;
        if (fs::is_symlink(own)) {
            // A link may only stand for a file of the same pack: anything else would publish
            // files from outside the folder that was named.
            const fs::path target = fs::canonical(entry, ec);
            if (ec) {
                error = inQuotes(relative) + " is a broken link";
                return std::nullopt;
            }
            if (!isWithin(pack.m_root, target)) {
                error = inQuotes(relative) + " links outside the pack folder";
                return std::nullopt;
            }
            if (!fs::is_regular_file(target, ec)) {
                error = inQuotes(relative) + " links to something that is not a regular file";
                return std::nullopt;
            }
            // The manifest keeps the link's own path while the target's bytes are hashed and
            // served, so two paths may share one source.
            file.source = target;
        } else if (!fs::is_regular_file(own)) {
            error = inQuotes(relative) + " is not a regular file";
            return std::nullopt;
        }

        std::string reason;
        if (!digestFile(file.source, file, reason)) {
            error = "cannot read " + inQuotes(relative) + ": " + reason;
            return std::nullopt;
        }
        pack.m_files.push_back(std::move(file));
    }
    if (ec) {
        error = "cannot read folder " + inQuotes(folder) + ": " + ec.message();
        return std::nullopt;
    }
    if (pack.m_files.empty()) {
        error = "folder " + inQuotes(folder) + " holds no files";
        return std::nullopt;
    }

    std::sort(pack.m_files.begin(), pack.m_files.end(),
              [](const PackFile& a, const PackFile& b) { return a.path < b.path; });
    models::PackManifest paths;
    platform::Sha256 version;
    for (std::size_t i = 0; i < pack.m_files.size(); ++i) {
        const PackFile& file = pack.m_files[i];
        pack.m_byPath.emplace(file.path, i);
        paths.files.push_back({file.path, file.sha256, file.size});
        // The NUL separator cannot occur inside a path.
        const std::string line = file.path + '\0' + file.sha256 + '\n';
        version.update(line.data(), line.size());
    }
    // The launcher would refuse the whole manifest; better to say so before serving it.
    const std::string unsafe = core::ManifestManager::unsafePathError(paths);
    if (!unsafe.empty()) {
        error = unsafe;
        return std::nullopt;
    }
    // This must come after m_byPath is filled, because the keys file is checked with find.
    if (!pack.loadExtraKeys(folder, error))
        return std::nullopt;
    pack.m_version = "dev-" + version.finish().substr(0, 12);
    return pack;
}

bool Pack::loadExtraKeys(const fs::path& folder, std::string& error) {
    fs::path file = folder;
    // For "packs/demo/" the filename is empty, so the slash is dropped and the file becomes
    // "packs/demo.keys.json". The path is built from the folder as named, not the canonical root.
    if (!file.has_filename())
        file = file.parent_path();
    file += ".keys.json";
    std::error_code ec;
    if (!fs::exists(file, ec))
        return true;
    const std::optional<std::string> text = platform::readText(file);
    if (!text) {
        error = "cannot read " + inQuotes(file);
        return false;
    }
    // Parsing without exceptions yields a discarded value on bad JSON. That value is not an
    // object, so it falls into the error below.
    const nlohmann::json keys = nlohmann::json::parse(*text, nullptr, false);
    const auto objectOrAbsent = [&](const char* name) {
        return !keys.contains(name) || keys[name].is_object();
    };
    if (!keys.is_object() || !objectOrAbsent("files") || !objectOrAbsent("launch") ||
        !objectOrAbsent("group_descriptions")) {
        error = inQuotes(file) +
                " is not an object of \"files\", \"launch\" and \"group_descriptions\" objects";
        return false;
    }
    if (keys.contains("files")) {
        // Keys for a path the pack lacks fail the load rather than being left unused.
        for (const auto& [path, fileKeys] : keys["files"].items()) {
            if (find(path) == nullptr || !fileKeys.is_object()) {
                error = inQuotes(file) + " names '" + path + "', which is not a file of the pack";
                return false;
            }
        }
    }
    m_extraKeys = keys;
    return true;
}

void Pack::addExtraKeys(nlohmann::json& manifest) const {
    // The launch keys are merged into the existing object and override same-named keys, while
    // group_descriptions replaces the whole value.
    if (m_extraKeys.contains("launch"))
        manifest["launch"].update(m_extraKeys["launch"]);
    if (m_extraKeys.contains("group_descriptions"))
        manifest["group_descriptions"] = m_extraKeys["group_descriptions"];
    if (!m_extraKeys.contains("files"))
        return;
    const nlohmann::json& files = m_extraKeys["files"];
    // An entry without a "path" looks up the empty string.
    for (nlohmann::json& entry : manifest["files"]) {
        const auto keys = files.find(entry.value("path", std::string()));
        if (keys != files.end())
            entry.update(*keys);
    }
}

const PackFile* Pack::find(const std::string& path) const {
    const auto found = m_byPath.find(path);
    return found == m_byPath.end() ? nullptr : &m_files[found->second];
}

models::PackManifest Pack::manifest(const std::string& packId, const std::string& baseUrl,
                                    const models::LaunchConfig& launch, int javaVersion) const {
    models::PackManifest manifest;
    manifest.pack_id = packId;
    manifest.version = m_version;
    manifest.base_url = baseUrl;
    for (const PackFile& file : m_files)
        manifest.files.push_back({file.path, file.sha256, file.size});
    manifest.launch = launch;
    manifest.java_version = javaVersion;
    return manifest;
}

} // namespace orv::devapi
