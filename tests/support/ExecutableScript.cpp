/*
 * writeExecutableScript writes a /bin/sh script and makes it rwxr-xr-x. shellQuoted wraps text in
 * single quotes and turns each quote into '\'', so it's becomes 'it'\''s'. isolateSearchPath sets
 * PATH to bin alone, holding only a link to which.
 */
#include "support/ExecutableScript.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <fstream>
#include <system_error>

namespace orv::test {

namespace fs = std::filesystem;

bool writeExecutableScript(const fs::path& path, const std::string& body) {
    std::error_code ec;
    // Any error here is left for the open below to show.
    fs::create_directories(path.parent_path(), ec);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "#!/bin/sh\n" << body << '\n';
        // Checked after writing, so both a failed open and a failed write return false.
        if (!out)
            return false;
    }
    fs::permissions(path,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    return !ec;
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool isolateSearchPath(const std::filesystem::path& bin) {
    const QString which = QStandardPaths::findExecutable(QStringLiteral("which"));
    if (which.isEmpty())
        return false;
    std::filesystem::create_directories(bin);
    // A link at bin/which is needed because PATH below names only bin.
    std::filesystem::create_symlink(which.toStdString(), bin / "which");
    qputenv("PATH", QByteArray::fromStdString(bin.string()));
    return true;
}

} // namespace orv::test
