/*
 * Compares two manifests by tidied path and sorts each change into a Part, either the common one
 * or one per optional group. compare maps both manifests by path, classifies the next manifest's
 * files as new or replaced and the previous manifest's dropped files as deleted or kept, and add
 * keeps each Part's counters in step with its entries. text renders the entries and totals through
 * print, summary and humanBytes.
 */
#include "PackDiff.h"

#include "core/ManifestManager.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace orv::pack {

using core::ManifestManager;
using models::ManifestFile;

namespace {

// Kept entries are listed but add nothing to the counters.
void add(PackDiff::Part& part, PackDiff::Entry entry) {
    switch (entry.change) {
    case PackDiff::Change::New:
        ++part.downloads;
        part.downloadBytes += entry.size;
        break;
    case PackDiff::Change::Replace:
        ++part.downloads;
        ++part.replaces;
        part.downloadBytes += entry.size;
        break;
    case PackDiff::Change::Delete:
        ++part.deletes;
        break;
    case PackDiff::Change::Kept:
        break;
    }
    part.entries.push_back(std::move(entry));
}

const char* label(PackDiff::Change change) {
    switch (change) {
    case PackDiff::Change::New:
        // Padded to eight characters so the paths line up in the report.
        return "new     ";
    case PackDiff::Change::Replace:
        return "replace ";
    case PackDiff::Change::Delete:
        return "delete  ";
    case PackDiff::Change::Kept:
        return "keep    ";
    }
    return "";
}

std::string plural(int count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

void print(std::string& out, const PackDiff::Part& part, const std::string& indent) {
    for (const PackDiff::Entry& entry : part.entries) {
        out += indent + label(entry.change) + entry.path;
        // Sizes appear only for files that are downloaded.
        if (entry.change == PackDiff::Change::New || entry.change == PackDiff::Change::Replace)
            out += "  " + humanBytes(entry.size);
        if (!entry.reason.empty())
            out += "  (" + entry.reason + ")";
        out += '\n';
    }
}

// For example "download 3 files (1 replaced), 2.0 KiB (2048 bytes); delete 1 file".
std::string summary(const PackDiff::Part& part) {
    return "download " + plural(part.downloads, "file") + " (" + std::to_string(part.replaces) +
           " replaced), " + humanBytes(part.downloadBytes) + "; delete " +
           plural(part.deletes, "file");
}

} // namespace

std::string humanBytes(std::int64_t bytes) {
    const std::string exact = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    if (bytes < 1024)
        return exact;
    static constexpr std::array<const char*, 4> units = {"KiB", "MiB", "GiB", "TiB"};
    // 1572864 bytes: 1536 after the first division, still at least 1024, so once more to 1.5 in
    // "MiB"; values beyond TiB stay in TiB.
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.1f %s", value, units[unit]);
    return std::string(buffer.data()) + " (" + exact + ")";
}

PackDiff::Part& PackDiff::partOf(const ManifestFile& file) {
    // operator[] creates a group's Part on its first optional file.
    return file.optional ? m_groups[ManifestManager::groupOf(file)] : m_common;
}

PackDiff PackDiff::compare(const models::PackManifest& previous, const models::PackManifest& next) {
    PackDiff diff;
    // Keyed by tidied path so the two manifests' spellings of one path meet; on duplicates emplace
    // keeps the first.
    std::map<std::string, const ManifestFile*> before;
    std::map<std::string, const ManifestFile*> after;
    for (const ManifestFile& file : previous.files)
        before.emplace(ManifestManager::tidyPath(file.path), &file);
    for (const ManifestFile& file : next.files)
        after.emplace(ManifestManager::tidyPath(file.path), &file);

    for (const auto& [path, file] : after) {
        const auto old = before.find(path);
        if (old == before.end()) {
            add(diff.partOf(*file), {Change::New, file->path, file->size, {}});
            continue;
        }
        // A change in digest or in size counts as a replacement.
        const bool changed = old->second->sha256 != file->sha256 || old->second->size != file->size;
        // The launcher leaves a preserved file alone once the player has one.
        if (!changed || file->preserve)
            continue;
        add(diff.partOf(*file), {Change::Replace, file->path, file->size, {}});
    }
    for (const auto& [path, file] : before) {
        if (after.contains(path))
            continue;
        // A dropped preserved file stays, and so does one without a digest; both are listed with
        // their reason.
        if (file->preserve)
            add(diff.partOf(*file), {Change::Kept, file->path, file->size, "preserved"});
        else if (file->sha256.empty())
            add(diff.partOf(*file), {Change::Kept, file->path, file->size, "no digest"});
        else
            add(diff.partOf(*file), {Change::Delete, file->path, file->size, {}});
    }
    // A stable sort keeps the insertion order of entries with equal paths.
    const auto byPath = [](const Entry& a, const Entry& b) {
        return a.path < b.path;
    };
    std::stable_sort(diff.m_common.entries.begin(), diff.m_common.entries.end(), byPath);
    for (auto& [group, part] : diff.m_groups)
        std::stable_sort(part.entries.begin(), part.entries.end(), byPath);
    return diff;
}

bool PackDiff::empty() const {
    // A group exists only once add has put an entry in it, so an empty map means no optional
    // changes.
    return m_common.entries.empty() && m_groups.empty();
}

std::string PackDiff::text() const {
    std::string out;
    if (empty())
        return "No changes: the next Play downloads and deletes nothing.\n";
    print(out, m_common, "  ");
    for (const auto& [group, part] : m_groups) {
        out += "Optional group \"" + group + "\" (only for players who turned it on):\n";
        print(out, part, "  ");
        out += "  Group total: " + summary(part) + '\n';
    }
    // The common total comes last, after every group's listing.
    out += "Total for every player: " + summary(m_common) + '\n';
    return out;
}

} // namespace orv::pack
