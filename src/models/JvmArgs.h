#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orv::models {

// The extra JVM arguments a player types for one server: split like a POSIX shell splits words
// (blanks separate; '…' keeps everything literally; "…" keeps all but \" \\ \$ \` and a
// line continuation; a backslash outside quotes escapes the next character), with no shell ever
// run. The memory flags and the classpath stay the launcher's, so arguments that would replace
// them are refused.
class JvmArgs {
public:
    JvmArgs() = delete;

    enum class Problem {
        None,
        UnterminatedQuote, // a ' or " that is never closed
        TrailingBackslash, // a backslash with nothing after it to escape
        Refused,           // an argument that would replace the memory flags or the classpath
    };

    struct Parsed {
        std::vector<std::string> arguments;
        Problem problem = Problem::None;
        std::string refused; // the first refused argument, for Problem::Refused

        bool ok() const { return problem == Problem::None; }
    };

    // Splits and checks. Blank text is no arguments.
    static Parsed parse(const std::string& text);
    // The words alone, or the quoting problem; refuses nothing.
    static Parsed split(const std::string& text);
    // Whether `argument` would replace a memory flag or the classpath.
    static bool isRefused(const std::string& argument);
    // Whether `argument` is one of the refused memory flags (the rest concern the classpath).
    static bool isMemoryArgument(const std::string& argument);
    // English, for the log.
    static std::string describe(const Parsed& parsed);
};

} // namespace orv::models
