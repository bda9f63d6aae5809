/*
 * Adds checked reads to nlohmann::json. Shape checks throw the library's type_error, and integer
 * conversions take booleans, unsigned and floating numbers but throw out_of_range rather than
 * wrap. Keyed lookups fall back only for a missing key, and parse first refuses nesting deeper
 * than kMaxDepth. describeFailure turns a caught exception into a log line.
 */
#include "models/JsonValue.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

namespace orv::models {

namespace {

std::int32_t checkedInt32(double value) {
    const double truncated = std::trunc(value);
    if (!(truncated >= std::numeric_limits<std::int32_t>::min() &&
          truncated <= std::numeric_limits<std::int32_t>::max()))
        throw std::out_of_range("number " + std::to_string(value) + " is out of the int32 range");
    return static_cast<std::int32_t>(truncated);
}

// Doubles of magnitude 2^63 and above do not fit; 2^63 itself is exactly representable.
std::int64_t checkedInt64(double value) {
    const double truncated = std::trunc(value);
    constexpr double kLimit = 9223372036854775808.0;
    if (!(truncated >= -kLimit && truncated < kLimit))
        throw std::out_of_range("number " + std::to_string(value) + " is out of the int64 range");
    return static_cast<std::int64_t>(truncated);
}

// Id 302 is the library's own type-mismatch error, so callers see these like any other.
nlohmann::json::type_error wrongType(const char* expected, const nlohmann::json& value) {
    return nlohmann::json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

} // namespace

const nlohmann::json& JsonValue::requireObject(const nlohmann::json& value) {
    if (!value.is_object())
        throw wrongType("object", value);
    return value;
}

const nlohmann::json& JsonValue::requireArray(const nlohmann::json& value) {
    if (!value.is_array())
        throw wrongType("array", value);
    return value;
}

std::int32_t JsonValue::toInt32(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::number_integer:
        // The double is exact for every int64 near the int32 range, so rounding of huge values
        // cannot let one through.
        return checkedInt32(static_cast<double>(value.get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned:
        return checkedInt32(static_cast<double>(value.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float:
        return checkedInt32(value.get<double>());
    default:
        // Let the library raise its own type error, with its usual message.
        return value.get<std::int32_t>();
    }
}

std::int64_t JsonValue::toInt64(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::number_integer:
        // Signed values pass unchanged; only unsigned ones above INT64_MAX, such as 2^63, throw.
        return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw std::out_of_range("number " + std::to_string(unsignedValue) +
                                    " is out of the int64 range");
        return static_cast<std::int64_t>(unsignedValue);
    }
    case nlohmann::json::value_t::number_float:
        // 1e19 throws, and 1.5 gives 1.
        return checkedInt64(value.get<double>());
    default:
        return value.get<std::int64_t>();
    }
}

std::string JsonValue::string(const nlohmann::json& object, const char* key,
                              const std::string& fallback) {
    // A present key of another type, null included, throws type_error. On a non-object, find
    // returns end and every key falls back, so the from_json functions call requireObject first.
    const auto it = object.find(key);
    return it == object.end() ? fallback : it->get<std::string>();
}

std::int32_t JsonValue::int32(const nlohmann::json& object, const char* key,
                              std::int32_t fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : toInt32(*it);
}

std::int64_t JsonValue::int64(const nlohmann::json& object, const char* key,
                              std::int64_t fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : toInt64(*it);
}

bool JsonValue::boolean(const nlohmann::json& object, const char* key, bool fallback) {
    const auto it = object.find(key);
    // Only a JSON boolean is taken; a number 0 or 1 throws type_error, unlike int32 and int64.
    return it == object.end() ? fallback : it->get<bool>();
}

namespace {

// Beyond the library's own parse error numbers (101 to 116); its message quotes nothing read.
constexpr int kTooDeepErrorId = 190;

// Throws at the first array or object that opens inside kMaxDepth others. One pass over the text,
// brackets inside strings skipped; up to the first syntax error it sees the same nesting as the
// parser, so a document it lets through is never parsed deeper. (The library's parser callback
// could check this too, but makes parsing quadratic in the number of object members.)
void refuseTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The position reported is 1-based: an opening bracket at index i throws at byte i +
            // 1.
            if (depth >= JsonValue::kMaxDepth)
                throw nlohmann::json::parse_error::create(
                    kTooDeepErrorId, i + 1,
                    "nesting deeper than " + std::to_string(JsonValue::kMaxDepth) + " levels",
                    nullptr);
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

} // namespace

nlohmann::json JsonValue::parse(std::string_view text) {
    // A too-deep document throws before the library parses any of it.
    refuseTooDeep(text);
    return nlohmann::json::parse(text);
}

nlohmann::json JsonValue::parse(std::istream& stream) {
    // Reads the whole stream first, since the depth check needs the full text.
    const std::string text(std::istreambuf_iterator<char>(stream), {});
    return parse(text);
}

std::string JsonValue::describeFailure(const std::exception& error) {
    const auto* parseError = dynamic_cast<const nlohmann::json::parse_error*>(&error);
    // Other exceptions and the depth refusal return what() unchanged.
    if (parseError == nullptr || parseError->id == kTooDeepErrorId)
        return error.what();
    // Other parse errors give only the id and offset, such as "parse error 101 at byte 17", since
    // the library's own message can quote text it read.
    return "parse error " + std::to_string(parseError->id) + " at byte " +
           std::to_string(parseError->byte);
}

} // namespace orv::models
