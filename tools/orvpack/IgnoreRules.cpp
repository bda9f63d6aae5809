/*
 * Turns the text of an ignore file into an ordered list of rules and decides, for one path,
 * whether the last rule that matches ignores it. parse splits the text into lines, strips a
 * carriage return and unescaped trailing spaces, skips blanks and comments, and records for each
 * rule whether it is negated, folders-only and anchored. ignores checks each rule against either
 * the whole path or its last name with globMatches. globMatches walks pattern and text together in
 * matchFrom, which recurses at each star and hands bracket classes to classMatches.
 */
#include "IgnoreRules.h"

#include "platform/FileSystem.h"

namespace orv::pack {

namespace {

// Trailing spaces are dropped unless escaped with a backslash.
std::string_view withoutTrailingSpaces(std::string_view line) {
    while (!line.empty() && line.back() == ' ') {
        std::size_t backslashes = 0;
        for (std::size_t i = line.size() - 1; i > 0 && line[i - 1] == '\\'; --i)
            ++backslashes;
        if (backslashes % 2 == 1)
            break;
        line.remove_suffix(1);
    }
    return line;
}

// A "[...]" class at the start of `pattern` against `c`; `length` receives the class's length,
// 0 when the "[" opens no class (it is then a literal).
bool classMatches(std::string_view pattern, char c, std::size_t& length) {
    // Starts past the opening "[".
    std::size_t i = 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated)
        ++i;
    bool matched = false;
    bool first = true;
    for (; i < pattern.size(); ++i) {
        char low = pattern[i];
        // A "]" right after "[" or "[!" is a member, not the end, so "[]a]" matches "]" or "a".
        if (low == ']' && !first) {
            length = i + 1;
            // A class never matches "/", which keeps it inside one name; a negated class inverts
            // the member test.
            return c != '/' && matched != negated;
        }
        first = false;
        if (low == '\\' && i + 1 < pattern.size())
            low = pattern[++i];
        char high = low;
        // A range such as "a-z"; a "-" just before "]" is a member, so "[a-]" matches "a" or "-".
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            i += 2;
            high = pattern[i];
            if (high == '\\' && i + 1 < pattern.size())
                high = pattern[++i];
        }
        if (c >= low && c <= high)
            matched = true;
    }
    // No closing "]": length 0 tells matchFrom to take the "[" as a literal.
    length = 0;
    return false;
}

// `atComponentStart` is true when the text position is at the start or just after a "/", the only
// place where "**" spans folders.
bool matchFrom(std::string_view p, std::string_view s, bool atComponentStart) {
    while (!p.empty()) {
        const char c = p.front();
        if (c == '*') {
            // Outside a whole component, "**" acts as a single "*": "a**b" cannot cross a "/".
            const bool doubleStar = p.size() >= 2 && p[1] == '*';
            const bool wholeComponent =
                doubleStar && atComponentStart && (p.size() == 2 || p[2] == '/');
            if (wholeComponent) {
                if (p.size() == 2)
                    return true; // a trailing "**": everything below
                const std::string_view rest = p.substr(3);
                // "**/" matches no folder, or any number of them.
                if (matchFrom(rest, s, true))
                    return true;
                for (std::size_t i = 0; i < s.size(); ++i) {
                    if (s[i] == '/' && matchFrom(rest, s.substr(i + 1), true))
                        return true;
                }
                return false;
            }
            // A run of stars collapses into one.
            std::size_t stars = 0;
            while (stars < p.size() && p[stars] == '*')
                ++stars;
            const std::string_view rest = p.substr(stars);
            // Tries the rest at every split, shortest first, and stops after a "/" since a star
            // stays in one name: "*.txt" against "a/b.txt" tries "a/b.txt" and "/b.txt", then
            // gives up.
            for (std::size_t i = 0;; ++i) {
                if (matchFrom(rest, s.substr(i), false))
                    return true;
                if (i == s.size() || s[i] == '/')
                    return false;
            }
        }
        // Every other pattern character consumes one text character.
        if (s.empty())
            return false;
        if (c == '?') {
            if (s.front() == '/')
                return false;
        } else if (c == '[') {
            std::size_t length = 0;
            const bool matched = classMatches(p, s.front(), length);
            // A valid class never matches "/", so the next position is not a component start.
            if (length > 0) {
                if (!matched)
                    return false;
                p.remove_prefix(length);
                s.remove_prefix(1);
                atComponentStart = false;
                continue;
            }
            if (s.front() != '[')
                return false;
        } else if (c == '\\' && p.size() >= 2) {
            p.remove_prefix(1);
            if (s.front() != p.front())
                return false;
        } else if (s.front() != c) {
            return false;
        }
        // Only a matched "/" puts the next position at a component start.
        atComponentStart = s.front() == '/';
        p.remove_prefix(1);
        s.remove_prefix(1);
    }
    // The pattern is used up; it matches only if the text is too.
    return s.empty();
}

} // namespace

bool globMatches(std::string_view pattern, std::string_view text) {
    return matchFrom(pattern, text, true);
}

IgnoreRules IgnoreRules::parse(std::string_view text) {
    IgnoreRules rules;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may have no newline.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = withoutTrailingSpaces(line);
        if (line.empty() || line.front() == '#')
            continue;
        Rule rule;
        if (line.front() == '!') {
            rule.negated = true;
            line.remove_prefix(1);
        } else if (line.size() >= 2 && line[0] == '\\' && (line[1] == '!' || line[1] == '#')) {
            line.remove_prefix(1);
        }
        if (!line.empty() && line.back() == '/') {
            rule.foldersOnly = true;
            line.remove_suffix(1);
        }
        if (!line.empty() && line.front() == '/') {
            rule.anchored = true;
            line.remove_prefix(1);
        }
        // A line that was only "/", "!" or "!/" gives no rule.
        if (line.empty())
            continue;
        // A "/" left inside the pattern anchors it: "doc/a.txt" matches only at the top, "a.txt"
        // at any depth.
        rule.anchored = rule.anchored || line.find('/') != std::string_view::npos;
        rule.pattern = line;
        rules.m_rules.push_back(std::move(rule));
    }
    return rules;
}

std::optional<IgnoreRules> IgnoreRules::load(const std::filesystem::path& file,
                                             std::string& error) {
    // A missing file means no rules, not an error.
    if (!platform::existsQuietly(file))
        return IgnoreRules();
    const std::optional<std::string> text = platform::readText(file);
    if (!text) {
        error = "Cannot read " + platform::utf8String(file);
        return std::nullopt;
    }
    return parse(*text);
}

bool IgnoreRules::ignores(std::string_view path, bool isFolder) const {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    bool ignored = false;
    for (const Rule& rule : m_rules) {
        // A folders-only rule never applies to a file.
        if (rule.foldersOnly && !isFolder)
            continue;
        // A rule that would set the state already held is skipped; this saves glob calls without
        // changing the last-match-wins result.
        if (ignored == !rule.negated)
            continue; // this rule cannot change the outcome
        if (globMatches(rule.pattern, rule.anchored ? path : name))
            ignored = !rule.negated;
    }
    return ignored;
}

} // namespace orv::pack
