/*
 * Attaches a recording sink to spdlog's default logger for the object's lifetime and answers
 * queries over what it recorded. Every query goes through lines(), which copies the sink's list
 * under its mutex. So messages, contains, containsFragment and dump each work on a snapshot taken
 * at call time, while other threads may still be logging. The destructor detaches the sink by
 * pointer identity, so lines logged afterwards are not recorded.
 */
#include "support/LogCapture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace orv::test {

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogCapture::Line> snapshot() {
        std::lock_guard lock(mutex_);
        return m_lines;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        m_lines.clear();
    }

protected:
    // base_sink calls this with mutex_ already held, which is why only snapshot() and clear() lock
    // it themselves; only the raw payload is kept, not the formatted line.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        m_lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<LogCapture::Line> m_lines;
};

LogCapture::LogCapture(Levels levels)
    : m_sink(std::make_shared<CaptureSink>()) {
    auto logger = spdlog::default_logger();
    // AsLogged leaves the level alone, so a line below the logger's current level reaches no sink,
    // this one included.
    if (levels == Levels::All)
        logger->set_level(spdlog::level::debug);
    logger->sinks().push_back(m_sink);
}

LogCapture::~LogCapture() {
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    return m_sink->snapshot();
}

std::vector<std::string> LogCapture::messages(spdlog::level::level_enum level) const {
    std::vector<std::string> result;
    for (const auto& line : lines()) {
        if (line.level == level)
            result.push_back(line.text);
    }
    return result;
}

bool LogCapture::contains(spdlog::level::level_enum level, const std::string& text) const {
    const auto all = messages(level);
    // Whole-message equality: "disk full" does not match a logged "disk full: /tmp", while
    // containsFragment does.
    return std::find(all.begin(), all.end(), text) != all.end();
}

bool LogCapture::containsFragment(spdlog::level::level_enum level,
                                  const std::string& fragment) const {
    const auto all = messages(level);
    return std::any_of(all.begin(), all.end(), [&](const std::string& message) {
        return message.find(fragment) != std::string::npos;
    });
}

std::string LogCapture::dump() const {
    std::string text;
    for (const auto& line : lines()) {
        const auto level = spdlog::level::to_string_view(line.level);
        text += std::string(level.data(), level.size()) + ": " + line.text + "\n";
    }
    return text;
}

void LogCapture::clear() {
    m_sink->clear();
}

} // namespace orv::test
