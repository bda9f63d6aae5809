#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv::devapi {

// What a request's "Range" header asks of a file of a known size, answered the way a static file
// server does: one satisfiable range is sent with 206, a range that starts past the end gets 416,
// and anything else (no header, another unit, several ranges, a header that does not parse) gets
// the whole file with 200.
class ByteRange {
public:
    enum class Answer { Whole, Part, Unsatisfiable };

    // `header` is the Range header's value, empty when there is none.
    static ByteRange ask(const std::string& header, std::uint64_t fileSize);

    Answer answer() const { return m_answer; }
    std::uint64_t first() const { return m_first; }
    std::uint64_t length() const { return m_length; }
    // "bytes <first>-<last>/<size>" for a part, "bytes */<size>" for an unsatisfiable range.
    std::string contentRange() const;

private:
    static std::optional<std::uint64_t> number(const std::string& text);

    Answer m_answer = Answer::Whole;
    std::uint64_t m_first = 0;
    std::uint64_t m_length = 0;
    std::uint64_t m_fileSize = 0;
};

} // namespace orv::devapi
