#pragma once

#include <spdlog/common.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv::test {

class CaptureSink;

// Records every line logged through spdlog's default logger while it lives. Thread-safe, so
// lines logged by worker threads are captured too.
class LogCapture {
public:
    struct Line {
        spdlog::level::level_enum level;
        std::string text;
    };

    enum class Levels {
        All,      // lowers the logger's level to debug, so every line is seen
        AsLogged, // leaves it: sees only what the launcher's own sinks would get
    };

    explicit LogCapture(Levels levels = Levels::All);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    // Messages of one level, in the order they were logged.
    std::vector<std::string> messages(spdlog::level::level_enum level) const;
    bool contains(spdlog::level::level_enum level, const std::string& text) const;
    // True when some line of that level contains `fragment`.
    bool containsFragment(spdlog::level::level_enum level, const std::string& fragment) const;
    // Every captured line as "level: text", for failure messages.
    std::string dump() const;
    void clear();

private:
    std::shared_ptr<CaptureSink> m_sink;
};

} // namespace orv::test
