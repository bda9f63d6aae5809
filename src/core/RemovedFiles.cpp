/*
 * Keeps files an install takes out of an instance in a dated folder under .orv/removed, and
 * deletes dated folders older than the keep period. keep finds a free name with freePlace, creates
 * its parent folders and moves the file without replacing anything. prune reads each top-level
 * folder name as a date and compares it with the day given at construction.
 */
#include "core/RemovedFiles.h"

#include "platform/FileSystem.h"

#include <spdlog/spdlog.h>

#include <system_error>
#include <utility>

namespace orv::core {

namespace fs = std::filesystem;

namespace {

const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

// symlink_status counts a dangling symlink as something there; a status that cannot be read counts
// as nothing.
bool somethingAt(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// Never replaces what stands at `to`: that may be a copy kept before.
void moveWithoutReplacing(const fs::path& from, const fs::path& to, std::error_code& error) {
    if (somethingAt(to)) {
        error = std::make_error_code(std::errc::file_exists);
        return;
    }
    fs::rename(from, to, error);
    // Only a cross-volume rename falls back to copy then remove; success and every other error
    // return as they are.
    if (error != std::errc::cross_device_link)
        return;
    error.clear();
    // A failed copy leaves the source in place, so the file stays where it was.
    if (fs::copy(from, to, fs::copy_options::copy_symlinks, error); !error)
        fs::remove(from, error);
}

} // namespace

RemovedFiles::RemovedFiles(fs::path instance, QDate today)
    : m_folder(folderFor(instance))
    , m_today(today) {}

fs::path RemovedFiles::folderFor(const fs::path& instance) {
    return instance / ".orv" / "removed";
}

fs::path RemovedFiles::freePlace(const fs::path& day, const fs::path& relative) {
    constexpr int kMaxCopies = 1000;
    const fs::path first = day / relative;
    if (!somethingAt(first))
        return first;
    // If "config/a.txt" is taken, this tries "config/a (1).txt" up to "config/a (999).txt"; stem
    // and extension come from the last component only.
    const std::string stem = platform::utf8String(relative.stem());
    const std::string extension = platform::utf8String(relative.extension());
    for (int copy = 1; copy < kMaxCopies; ++copy) {
        const fs::path next =
            first.parent_path() /
            platform::utf8Path(stem + " (" + std::to_string(copy) + ")" + extension);
        if (!somethingAt(next))
            return next;
    }
    // Every name is taken: keep turns this empty path into file_exists.
    return {};
}

bool RemovedFiles::keep(const fs::path& file, const fs::path& relative) const {
    const fs::path day = m_folder / m_today.toString(kDayFormat).toStdString();
    const fs::path place = freePlace(day, relative);
    std::error_code error;
    if (place.empty())
        error = std::make_error_code(std::errc::file_exists);
    else
        fs::create_directories(place.parent_path(), error);
    if (!error)
        moveWithoutReplacing(file, place, error);
    if (error) {
        spdlog::warn("Cannot keep {} aside, left in place: {}", platform::utf8String(file),
                     error.message());
        return false;
    }
    spdlog::info("Kept {} aside as {}", platform::utf8String(file), platform::utf8String(place));
    return true;
}

void RemovedFiles::prune() const {
    std::error_code error;
    for (fs::directory_iterator entry(m_folder, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        const QDate day = QDate::fromString(
            QString::fromStdString(platform::utf8String(entry->path().filename())), kDayFormat);
        // Skips names that are not dates; with kKeepDays 30, a folder 31 days old is removed and
        // one 30 days old stays.
        if (!day.isValid() || day.daysTo(m_today) <= kKeepDays)
            continue;
        std::error_code removeError;
        fs::remove_all(entry->path(), removeError);
        if (removeError)
            spdlog::warn("Cannot remove old kept files {}: {}", platform::utf8String(entry->path()),
                         removeError.message());
        else
            spdlog::info("Removed files kept aside since {}",
                         day.toString(kDayFormat).toStdString());
    }
}

} // namespace orv::core
