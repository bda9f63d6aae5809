/*
 * Builds test archives with libarchive: writeArchive picks zip, plain pax-restricted tar or
 * gzip-filtered tar, opens the file, and writes each ArchiveItem as a header plus data for regular
 * files, stopping at the first failure. The unique_ptr deleters free the writer and each entry on
 * every return path.
 */
#include "support/TestArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace orv::test {

namespace {

struct WriterFree {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};

// Hardlinks fall to the default and are typed as regular files; their link target is set
// separately in writeItem.
mode_t fileType(ArchiveItem::Kind kind) {
    switch (kind) {
    case ArchiveItem::Kind::Directory:
        return AE_IFDIR;
    case ArchiveItem::Kind::Symlink:
        return AE_IFLNK;
    default:
        return AE_IFREG;
    }
}

bool writeItem(struct archive* writer, const ArchiveItem& item) {
    std::unique_ptr<struct archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), item.path.c_str());
    archive_entry_set_filetype(entry.get(), fileType(item.kind));
    // Directories always get 0755, whatever mode the item holds.
    archive_entry_set_perm(entry.get(),
                           item.kind == ArchiveItem::Kind::Directory ? 0755 : item.mode);
    // A fixed timestamp rather than the current time, so an entry's time is the same on every run.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    if (item.kind == ArchiveItem::Kind::Symlink)
        archive_entry_set_symlink(entry.get(), item.target.c_str());
    if (item.kind == ArchiveItem::Kind::Hardlink)
        archive_entry_set_hardlink(entry.get(), item.target.c_str());
    const bool hasData = item.kind == ArchiveItem::Kind::File;
    // Links and directories declare zero size, so no data follows their header.
    archive_entry_set_size(entry.get(), hasData ? static_cast<la_int64_t>(item.content.size()) : 0);
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK)
        return false;
    // Empty files write no data; a short write counts as failure.
    if (hasData && !item.content.empty() &&
        archive_write_data(writer, item.content.data(), item.content.size()) !=
            static_cast<la_ssize_t>(item.content.size()))
        return false;
    return true;
}

} // namespace

ArchiveItem ArchiveItem::file(std::string path, std::string content, int mode) {
    return {Kind::File, std::move(path), std::move(content), mode, {}};
}

ArchiveItem ArchiveItem::directory(std::string path) {
    return {Kind::Directory, std::move(path), {}, 0755, {}};
}

ArchiveItem ArchiveItem::symlink(std::string path, std::string target) {
    return {Kind::Symlink, std::move(path), {}, 0777, std::move(target)};
}

ArchiveItem ArchiveItem::hardlink(std::string path, std::string target) {
    return {Kind::Hardlink, std::move(path), {}, 0644, std::move(target)};
}

bool writeArchive(const std::filesystem::path& file, ArchiveFormat format,
                  const std::vector<ArchiveItem>& items) {
    std::unique_ptr<struct archive, WriterFree> writer(archive_write_new());
    if (format == ArchiveFormat::Zip) {
        archive_write_set_format_zip(writer.get());
    } else {
        archive_write_set_format_pax_restricted(writer.get());
        if (format == ArchiveFormat::TarGz)
            archive_write_add_filter_gzip(writer.get());
    }
    if (archive_write_open_filename(writer.get(), file.c_str()) != ARCHIVE_OK)
        return false;
    for (const auto& item : items) {
        if (!writeItem(writer.get(), item))
            return false;
    }
    // Pending output, including the compression filter's end, is flushed at close, so a failing
    // close also fails the whole write.
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

} // namespace orv::test
