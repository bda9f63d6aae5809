/*
 * Converts between UTF-8 text and std::filesystem paths through u8string. It also wraps file
 * operations so that errors come back as false, null or nullopt instead of exceptions.
 */
#include "platform/FileSystem.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace orv::platform {

std::filesystem::path utf8Path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8String(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string genericUtf8String(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

bool existsQuietly(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

// Checks each "/"-separated piece. `start` may reach size() so the last piece is always checked:
// for "a/.." the pieces are "a" (0 to 1) and then ".." (2 to 4), so the result is true. A
// backslash is not a separator here.
bool hasParentStep(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

std::FILE* openFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    // The wide name reaches any folder; "e" (close on exec) is "N" (not inherited) there.
    std::wstring wideMode;
    // Copies each mode character widened, swapping only 'e' for 'N'; "rbe" becomes L"rbN".
    for (const char* c = mode; *c != '\0'; ++c)
        wideMode += *c == 'e' ? L'N' : static_cast<wchar_t>(*c);
    return ::_wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::optional<std::string> readText(const std::filesystem::path& path) {
    // Opened in binary mode so the bytes come back unchanged, without newline translation.
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::ostringstream text;
    // A folder opens but cannot be read; the copy then sets failbit instead of throwing.
    text << stream.rdbuf();
    // bad() catches a read error; fail() on the target catches a folder or an empty copy.
    if (stream.bad() || text.fail())
        return std::nullopt;
    return text.str();
}

} // namespace orv::platform
