/*
 * Turns a Range header value into a ByteRange. ask starts from a Whole answer covering the file
 * and changes it only when the header is a single "bytes=" range that parses. number accepts plain
 * decimal digits only, and contentRange formats the result for the response.
 */
#include "ByteRange.h"

#include <algorithm>
#include <cctype>

namespace orv::devapi {

namespace {

constexpr const char* kUnit = "bytes=";

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::uint64_t> ByteRange::number(const std::string& text) {
    // At most 19 digits, so stoull cannot overflow: every 19-digit number fits in 64 bits. Signs,
    // spaces and hex are refused.
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stoull(text);
}

ByteRange ByteRange::ask(const std::string& header, std::uint64_t fileSize) {
    ByteRange range;
    range.m_fileSize = fileSize;
    range.m_length = fileSize;
    const std::string value = trimmed(header);
    // rfind at position 0 is a prefix test, and it is case-sensitive.
    if (value.rfind(kUnit, 0) != 0)
        return range;
    const std::string ranges = trimmed(value.substr(std::char_traits<char>::length(kUnit)));
    const auto dash = ranges.find('-');
    // Several ranges would take a multipart answer; the whole file answers them as well.
    if (dash == std::string::npos || ranges.find(',') != std::string::npos)
        return range;
    const std::string firstText = trimmed(ranges.substr(0, dash));
    const std::string lastText = trimmed(ranges.substr(dash + 1));
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (firstText.empty()) {
        // "-n": the last n bytes.
        const auto suffix = number(lastText);
        if (!suffix)
            return range;
        // "-0", or any suffix range on an empty file, has no bytes to send, so the answer is 416.
        if (*suffix == 0 || fileSize == 0) {
            range.m_answer = Answer::Unsatisfiable;
            return range;
        }
        // For a 1000-byte file, "-300" gives bytes 700 to 999; "-5000" is clamped to the whole
        // file, 0 to 999.
        first = fileSize - std::min(*suffix, fileSize);
        last = fileSize - 1;
    } else {
        const auto from = number(firstText);
        const auto to =
            lastText.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(lastText);
        if (!from || !to || *to < *from)
            return range;
        // For a 1000-byte file, "1000-" is unsatisfiable, while "990-2000" gives bytes 990 to 999,
        // length 10.
        if (*from >= fileSize) {
            range.m_answer = Answer::Unsatisfiable;
            return range;
        }
        first = *from;
        last = std::min(*to, fileSize - 1);
    }
    range.m_answer = Answer::Part;
    range.m_first = first;
    range.m_length = last - first + 1;
    return range;
}

std::string ByteRange::contentRange() const {
    const std::string size = std::to_string(m_fileSize);
    if (m_answer == Answer::Unsatisfiable)
        return "bytes */" + size;
    // The last byte is derived as first + length - 1, so a part of length 10 at 990 reads "bytes
    // 990-999/1000".
    return "bytes " + std::to_string(m_first) + "-" + std::to_string(m_first + m_length - 1) + "/" +
           size;
}

} // namespace orv::devapi
