#pragma once

#include <filesystem>
#include <string>

namespace orv::test {

// Writes a shell script (the "#!/bin/sh" line is added) with mode 0755, creating its folders.
bool writeExecutableScript(const std::filesystem::path& path, const std::string& body);

// Single-quoted for the shell, so any path can be pasted into a script.
std::string shellQuoted(const std::string& text);

// Makes `bin` a search path that holds nothing but a link to the system's `which` and points
// PATH at it, so a Java search finds only what a test puts there. False if `which` is missing.
bool isolateSearchPath(const std::filesystem::path& bin);

} // namespace orv::test
