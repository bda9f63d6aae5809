#pragma once

#include <filesystem>
#include <string>

namespace orv::test {

// Writes a shell script (the "#!/bin/sh" line is added) with mode 0755, creating its folders.
bool writeExecutableScript(const std::filesystem::path& path, const std::string& body);

// Single-quoted for the shell, so any path can be pasted into a script.
std::string shellQuoted(const std::string& text);

} // namespace orv::test
