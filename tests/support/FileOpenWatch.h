#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace orv::test {

// The kernel's account (inotify) of which files below a folder were opened, by anyone, while it
// watched: evidence that code did or did not read a file which does not depend on that code.
// Folders created after watch() are not watched.
class FileOpenWatch {
public:
    FileOpenWatch();
    ~FileOpenWatch();
    FileOpenWatch(const FileOpenWatch&) = delete;
    FileOpenWatch& operator=(const FileOpenWatch&) = delete;

    // Watches `root` and every folder below it; false when the kernel refuses.
    bool watch(const std::filesystem::path& root);
    // Paths relative to the watched root ("/"-separated) of the files opened since the last call.
    std::set<std::string> takeOpened();

private:
    int m_fd;
    std::filesystem::path m_root;
    std::map<int, std::filesystem::path> m_folders;
};

} // namespace orv::test
