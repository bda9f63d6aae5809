/*
 * Replaces a file by creating a uniquely named temporary beside it with mkstemp, then setting its
 * mode, writing, flushing, closing and renaming it over the target; on any failure the temporary
 * is removed. removeLeftovers sweeps up temporaries left by writes that were interrupted. Both
 * rely on one naming scheme: for "config.json" a temporary is ".config.json." followed by six
 * letters or digits.
 */
#include "platform/AtomicFile.h"

#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace orv::platform {

namespace {

std::string temporaryPrefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".";
}

// mkstemp's six characters, drawn from letters and digits.
constexpr std::size_t kTemporarySuffixLength = 6;

// The name must be exactly the prefix plus six alphanumerics. ".config.json.bak1" (four characters
// after the prefix) and the target itself are never taken for leftovers.
bool isTemporaryOf(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kTemporarySuffixLength || !name.starts_with(prefix))
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Loops because write may store fewer bytes than asked. EINTR is retried; any other error fails
// with errno left for fail() to report.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// A file being replaced keeps the permissions its owner gave it.
mode_t currentMode(const std::filesystem::path& target) {
    struct stat info {};
    // Keeps all mode bits of a regular file, setuid, setgid and sticky included; a missing or
    // non-regular target gets 0644.
    if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 07777;
    return 0644;
}

// Must be called while errno still holds the failed call's error. It always returns false, so
// callers can return its result directly.
bool fail(std::string* error, const std::string& what, const std::filesystem::path& path) {
    if (error != nullptr)
        *error = what + " " + path.string() + ": " + std::strerror(errno);
    return false;
}

} // namespace

bool AtomicFile::write(const std::filesystem::path& target, std::string_view data,
                       std::string* error, std::optional<mode_t> mode) {
    const auto folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // mkstemp rewrites the trailing XXXXXX in place, so afterwards `pattern` is the temporary's
    // real name.
    std::string pattern = (folder / (temporaryPrefix(target) + "XXXXXX")).string();

    FileDescriptor fd(::mkstemp(pattern.data()));
    if (!fd.valid())
        return fail(error, "Cannot create a temporary file beside", target);
    const std::filesystem::path temp(pattern);

    // The message is built before remove() runs, since remove may change errno.
    const auto discard = [&](const std::string& what) {
        const bool result = fail(error, what, target);
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return result;
    };

    // mkstemp creates the file as 0600; the final mode is set before any data goes in.
    if (::fchmod(fd.get(), mode.value_or(currentMode(target))) != 0)
        return discard("Cannot set permissions of");
    if (!writeAll(fd.get(), data))
        return discard("Cannot write");
    // Flushed before the rename, so after a crash the target name never points at data that was
    // only in cache.
    if (::fsync(fd.get()) != 0)
        return discard("Cannot flush");
    // Closed explicitly and checked, because a failed close can mean the data was not stored; the
    // destructor's close would ignore that.
    if (!fd.close())
        return discard("Cannot close");
    // The rename stays inside one folder, so the target is replaced in one step: readers see
    // either the old content or the new.
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return discard("Cannot replace");
    return true;
}

int AtomicFile::removeLeftovers(const std::filesystem::path& target) {
    const auto folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string prefix = temporaryPrefix(target);
    std::error_code error;
    // A missing or unreadable folder counts as nothing removed.
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return 0;
    std::vector<std::filesystem::path> leftovers;
    // Names are collected first and removed afterwards, so the folder is not changed while it is
    // being iterated. Only regular files count, not links or folders with a matching name.
    for (const auto& entry : entries) {
        if (isTemporaryOf(entry.path().filename().string(), prefix) &&
            entry.symlink_status(error).type() == std::filesystem::file_type::regular)
            leftovers.push_back(entry.path());
    }
    int removed = 0;
    // A removal that fails is not counted.
    for (const auto& leftover : leftovers)
        removed += std::filesystem::remove(leftover, error) ? 1 : 0;
    return removed;
}

} // namespace orv::platform
