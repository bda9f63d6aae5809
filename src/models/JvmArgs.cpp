/*
 * Splits a player's extra JVM argument text into words using shell-like quoting, then refuses any
 * word that would override the launcher's memory or classpath settings. parse runs split first and
 * checks the words only when splitting succeeded. describe turns the resulting Parsed into an
 * English log line, asking isMemoryArgument again to choose which kind of refusal to name.
 */
#include "models/JvmArgs.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace orv::models {

namespace {

// Only these four ASCII blanks separate words; a vertical tab or form feed is part of a word.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Inside double quotes a backslash escapes only these; before anything else it stays.
bool escapableInDoubleQuotes(char c) {
    return c == '"' || c == '\\' || c == '$' || c == '`' || c == '\n';
}

} // namespace

// Walks the text once, building the current word. inWord records that a word has begun even while
// it is still empty, so '' or "" yields an empty argument while plain blanks yield none. On a
// quoting problem it returns at once, keeping the words finished so far. Example: a 'b c'd splits
// into "a" and "b cd".
JvmArgs::Parsed JvmArgs::split(const std::string& text) {
    Parsed parsed;
    std::string word;
    bool inWord = false; // "" is a word of its own, empty
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isBlank(c)) {
            if (inWord)
                parsed.arguments.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            // The pre-increment moves to the escaped character; a backslash as the last character
            // has none, which is the error case.
            if (++i == text.size()) {
                parsed.problem = Problem::TrailingBackslash;
                return parsed;
            }
            // A backslash-newline joins lines, as in a shell.
            if (text[i] != '\n')
                word += text[i];
            continue;
        }
        if (c == '\'') {
            // Single quotes end at the next ' and know no escapes, so the text between them is
            // appended verbatim and i jumps to the closing quote.
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string::npos) {
                parsed.problem = Problem::UnterminatedQuote;
                return parsed;
            }
            word.append(text, i + 1, close - i - 1);
            i = close;
            continue;
        }
        if (c == '"') {
            // Scans to the closing quote. A backslash before an escapable character is dropped,
            // and a backslash-newline vanishes entirely. Any other backslash is kept, so "a\qb"
            // gives a\qb while "a\"b" gives a"b.
            for (++i;; ++i) {
                if (i >= text.size()) {
                    parsed.problem = Problem::UnterminatedQuote;
                    return parsed;
                }
                if (text[i] == '"')
                    break;
                // A backslash that is the text's last character is kept literally, and the next
                // pass then reports UnterminatedQuote.
                if (text[i] == '\\' && i + 1 < text.size() &&
                    escapableInDoubleQuotes(text[i + 1])) {
                    ++i;
                    if (text[i] != '\n')
                        word += text[i];
                    continue;
                }
                word += text[i];
            }
            continue;
        }
        word += c;
    }
    // Pushes the last word when the text does not end in a blank.
    if (inWord)
        parsed.arguments.push_back(std::move(word));
    return parsed;
}

// Matches by prefix and case-sensitively, so -Xmx4G and -XX:MaxRAMPercentage=50 both count.
bool JvmArgs::isMemoryArgument(const std::string& argument) {
    static constexpr std::array<std::string_view, 7> prefixes{
        "-Xmx",
        "-Xms",
        "-XX:MaxRAM",     // MaxRAM, MaxRAMFraction, MaxRAMPercentage
        "-XX:InitialRAM", // InitialRAMFraction, InitialRAMPercentage
        "-XX:MaxHeapSize",
        "-XX:InitialHeapSize",
        "-XX:MinHeapSize",
    };
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return startsWith(argument, prefix); });
}

// Memory flags and -Djava.class.path= match by prefix. The four options in exact match only as
// whole words, so -cpx or -jarfile is not refused.
bool JvmArgs::isRefused(const std::string& argument) {
    static constexpr std::array<std::string_view, 4> exact{"-cp", "-classpath", "--class-path",
                                                           "-jar"};
    if (isMemoryArgument(argument) || startsWith(argument, "-Djava.class.path="))
        return true;
    for (const std::string_view word : exact) {
        if (argument == word)
            return true;
    }
    // The java launcher also takes "--class-path=<path>".
    return startsWith(argument, "--class-path=");
}

// Stops at the first refused word and records it. arguments still holds every split word when a
// word is refused.
JvmArgs::Parsed JvmArgs::parse(const std::string& text) {
    Parsed parsed = split(text);
    if (!parsed.ok())
        return parsed;
    for (const std::string& argument : parsed.arguments) {
        if (isRefused(argument)) {
            parsed.problem = Problem::Refused;
            parsed.refused = argument;
            break;
        }
    }
    return parsed;
}

// The fallback after the switch covers a value outside the listed enumerators.
std::string JvmArgs::describe(const Parsed& parsed) {
    switch (parsed.problem) {
    case Problem::None:
        return "valid";
    case Problem::UnterminatedQuote:
        return "a quote is never closed";
    case Problem::TrailingBackslash:
        return "a backslash ends the text";
    case Problem::Refused:
        return "the argument " + parsed.refused +
               (isMemoryArgument(parsed.refused)
                    ? " would replace the memory settings"
                    : " would replace the launcher's classpath or main class");
    }
    return "invalid";
}

} // namespace orv::models
