#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv::fuzz {

// A minimal HTTP/1.1 server on 127.0.0.1 that answers every request from a table of path
// prefixes, so the launcher's clients read a fuzz input through their real network path.
// Keeps connections alive, as libcurl reuses them; one thread per connection. Lives until the
// process ends.
class AnswerServer {
public:
    struct Rule {
        std::string pathPrefix; // the longest matching prefix wins; "" matches everything
        int status = 200;
        std::shared_ptr<const std::string> body;
    };

    AnswerServer();
    AnswerServer(const AnswerServer&) = delete;
    AnswerServer& operator=(const AnswerServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string url() const;
    void setRules(std::vector<Rule> rules);

private:
    void acceptLoop();
    void serve(int connection);
    Rule answerFor(const std::string& path);

    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::vector<Rule> m_rules;
};

} // namespace orv::fuzz
