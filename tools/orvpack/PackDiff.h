#pragma once

#include "models/PackManifest.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orv::pack {

// What a player who installed the old manifest gets at the next Play once the new one is
// published, by the launcher's rules: a file is downloaded when it is new or its digest or size
// changed (a replacement when the old manifest listed it), unless it is to be preserved and the
// player already has it; a file the old manifest listed with a digest and the new one does not
// is deleted, unless it was to be preserved. Optional files count apart, per group, since only
// the players who turned their group on get them.
class PackDiff {
public:
    enum class Change { New, Replace, Delete, Kept };

    struct Entry {
        Change change = Change::New;
        std::string path;
        std::int64_t size = 0; // bytes to download; for a deletion, the old size
        std::string reason;    // why a file stays although the new manifest drops it
    };

    // The changes of the files everybody has, and of each optional group.
    struct Part {
        std::vector<Entry> entries; // in path order
        std::int64_t downloadBytes = 0;
        int downloads = 0;
        int replaces = 0;
        int deletes = 0;
    };

    static PackDiff compare(const models::PackManifest& previous, const models::PackManifest& next);

    const Part& common() const { return m_common; }
    const std::map<std::string, Part>& optionalGroups() const { return m_groups; }
    bool empty() const;

    // The report orv-pack diff prints.
    std::string text() const;

private:
    Part& partOf(const models::ManifestFile& file);

    Part m_common;
    std::map<std::string, Part> m_groups;
};

// "1.5 MiB (1572864 bytes)"; below 1 KiB just "512 bytes".
std::string humanBytes(std::int64_t bytes);

} // namespace orv::pack
