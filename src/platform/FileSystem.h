#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Paths as the launcher's records spell them, and file-system questions that never throw.
// Manifests, tasks and settings hold paths as UTF-8 text; std::filesystem would otherwise read
// a std::string in the locale's encoding, which need not be UTF-8.
namespace orv::platform {

// The path that `text`, UTF-8, spells.
std::filesystem::path utf8Path(std::string_view text);

// The path as UTF-8 text, in its native form.
std::string utf8String(const std::filesystem::path& path);

// The path as UTF-8 text in its generic form, "/" between the components.
std::string genericUtf8String(const std::filesystem::path& path);

// Whether anything is at `path`, a link followed. An error (access denied, say) counts as
// nothing there.
bool existsQuietly(const std::filesystem::path& path);

// Whether a "/"-separated path has a ".." component, one that could lead out of the folder it
// is joined to.
bool hasParentStep(std::string_view path);

// fopen for a path of any spelling: a narrow fopen cannot open "C:/Users/Иван/…" on Windows.
// `mode` as fopen's; errno tells why on failure.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

// The whole content of a file; empty when it cannot be read.
std::optional<std::string> readText(const std::filesystem::path& path);

} // namespace orv::platform
