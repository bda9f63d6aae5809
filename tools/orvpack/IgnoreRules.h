#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::pack {

// The patterns of a pack folder's .orvignore, read as git reads a .gitignore at the top of a
// work tree: blank lines and "#" lines are skipped, "!" takes a path back in, a trailing "/"
// matches folders only, a pattern with a "/" before its end is anchored at the top, one without
// matches a name at any depth; "*", "?" and "[...]" stay within one name, "**" as a whole
// component spans any number of them; "\" escapes the next character. The last pattern that
// matches decides.
class IgnoreRules {
public:
    static IgnoreRules parse(std::string_view text);
    // No rules when the file does not exist; nullopt with `error` filled when it cannot be read.
    static std::optional<IgnoreRules> load(const std::filesystem::path& file, std::string& error);

    // `path` is "/"-separated and relative to the pack folder. A caller walking the folder does
    // not descend into an ignored folder, as git does not: nothing below it can be taken back.
    bool ignores(std::string_view path, bool isFolder) const;

    bool empty() const { return m_rules.empty(); }

private:
    struct Rule {
        std::string pattern;
        bool negated = false;
        bool foldersOnly = false;
        bool anchored = false; // matched against the whole path, else against the last name
    };

    std::vector<Rule> m_rules;
};

// Git's wildmatch with path names: "*" and "?" never match "/", "**/", "/**/" and a trailing
// "/**" span folders.
bool globMatches(std::string_view pattern, std::string_view text);

} // namespace orv::pack
