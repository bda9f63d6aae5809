#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orv::test {

// One entry of an archive that a test builds, names taken verbatim (so "../x" or "/x" too).
struct ArchiveItem {
    enum class Kind { File, Directory, Symlink, Hardlink };

    Kind kind = Kind::File;
    std::string path;
    std::string content; // files only
    int mode = 0644;
    std::string target; // links only

    static ArchiveItem file(std::string path, std::string content, int mode = 0644);
    static ArchiveItem directory(std::string path);
    static ArchiveItem symlink(std::string path, std::string target);
    static ArchiveItem hardlink(std::string path, std::string target);
};

enum class ArchiveFormat { Zip, TarGz, Tar };

// Writes the items in order with libarchive; false (and a partial file) on any error.
bool writeArchive(const std::filesystem::path& file, ArchiveFormat format,
                  const std::vector<ArchiveItem>& items);

} // namespace orv::test
