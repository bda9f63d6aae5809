#pragma once

#include <QDate>

#include <filesystem>

namespace orv::core {

// Where an install keeps the files it takes out of the instance folder without knowing them to
// be the pack's own bytes: ".orv/removed/<yyyy-MM-dd>/<path in the instance>", for a while, so a
// player can take back what they changed. Nothing is created until a file is kept.
class RemovedFiles {
public:
    static constexpr int kKeepDays = 30;

    explicit RemovedFiles(std::filesystem::path instance, QDate today = QDate::currentDate());

    static std::filesystem::path folderFor(const std::filesystem::path& instance);

    // Moves `file` (anywhere on the instance's volume) to today's folder at `relative`; a copy
    // kept earlier the same day stays, the newer one gets " (n)" before its extension. False,
    // logged, when it cannot be moved: the file is then where it was.
    bool keep(const std::filesystem::path& file, const std::filesystem::path& relative) const;

    // Deletes the dated folders older than kKeepDays; other names are left alone.
    void prune() const;

private:
    // A free place for `relative` below `day`; empty when none is found.
    static std::filesystem::path freePlace(const std::filesystem::path& day,
                                           const std::filesystem::path& relative);

    std::filesystem::path m_folder;
    QDate m_today;
};

} // namespace orv::core
