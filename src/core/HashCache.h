#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace orv::core {

// What the file system says about a file without reading it. Any write, truncation, rename
// over it, chmod or utimensat moves its change time, which no caller can set back.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;

    static FileStamp from(const struct stat& info);
    // Of the file a path leads to (links followed, as reading it would); empty when it cannot
    // be read or is not a regular file.
    static std::optional<FileStamp> of(const std::filesystem::path& path);

    bool operator==(const FileStamp&) const = default;
};

// The SHA-256 each installed file of a pack had, with the stamp it had when that digest was
// taken, kept under the instance's ".orv" folder so that a pack left alone is not read again on
// every Play. A digest is handed out only for a file whose stamp is unchanged and was already
// older than the moment the record was written: a file changed in the same clock tick as it was
// recorded could keep its stamp, so it is hashed again (git's "racily clean" entries).
//
// The record is a hint: an unreadable, foreign or damaged one counts as empty, and its paths
// only ever serve as lookup keys.
class HashCache {
public:
    // Where the record of a pack installed in `installDir` lives.
    static std::filesystem::path fileFor(const std::filesystem::path& installDir);

    // The record of `installDir`, leaving out entries that are not yet trustworthy; empty when
    // there is none or it cannot be used.
    static HashCache load(const std::filesystem::path& installDir);
    // The same for a record kept elsewhere (the pack owner's tool keeps one beside its folder's
    // files, not in an instance).
    static HashCache loadFile(const std::filesystem::path& file);

    // The recorded digest of the file at manifest path `path` when `now` is the stamp it was
    // recorded with; empty otherwise.
    std::optional<std::string> digest(const std::string& path, const FileStamp& now) const;

    // `sha256` (64 lower-case hex digits) is the content of `path` as of `stamp`.
    void remember(const std::string& path, const FileStamp& stamp, const std::string& sha256);
    void forget(const std::string& path);
    // Drops every entry whose path `keep` refuses.
    template <typename Keep>
    void retain(Keep keep) {
        std::erase_if(m_entries, [&](const auto& entry) { return !keep(entry.first); });
    }

    bool empty() const { return m_entries.empty(); }
    // Whether load() found a usable record.
    bool wasLoaded() const { return m_loaded; }
    bool sameEntries(const HashCache& other) const { return m_entries == other.m_entries; }

    // Replaces the record of `installDir` atomically; false with `error` filled when it was not
    // written.
    bool save(const std::filesystem::path& installDir, std::string* error = nullptr) const;
    bool saveFile(const std::filesystem::path& file, std::string* error = nullptr) const;

private:
    struct Entry {
        FileStamp stamp;
        std::string sha256;
        bool operator==(const Entry&) const = default;
    };

    std::map<std::string, Entry> m_entries;
    bool m_loaded = false;
};

} // namespace orv::core
