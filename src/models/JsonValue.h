#pragma once

#include <cstdint>
#include <exception>
#include <istream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orv::models {

// Value-or-default readers for API and file JSON: a missing key gives the default, a present key
// of the wrong type throws nlohmann's type_error, which the caller turns into a failed parse.
class JsonValue {
public:
    JsonValue() = delete;

    // Any JSON number (a fraction truncated toward zero) or a boolean as 0/1. A number outside
    // the int32 range throws out_of_range instead of wrapping around.
    static std::int32_t toInt32(const nlohmann::json& value);
    // The same for the int64 range (sizes of files).
    static std::int64_t toInt64(const nlohmann::json& value);

    static std::string string(const nlohmann::json& object, const char* key,
                              const std::string& fallback = {});
    static std::int32_t int32(const nlohmann::json& object, const char* key,
                              std::int32_t fallback = 0);
    static std::int64_t int64(const nlohmann::json& object, const char* key,
                              std::int64_t fallback = 0);
    static bool boolean(const nlohmann::json& object, const char* key, bool fallback = false);

    // Every document the launcher reads goes through these: like nlohmann::json::parse, but a
    // document nesting arrays and objects deeper than kMaxDepth throws parse_error before it is
    // built, as a hostile one 100,000 levels deep would overflow the stack when copied or freed.
    static constexpr int kMaxDepth = 64;
    static nlohmann::json parse(std::string_view text);
    static nlohmann::json parse(std::istream& stream);

    // A parse failure fit for the log when the text may hold a secret: the library's message
    // quotes the last bytes it read (a token cut off mid-way, say), this names only the kind of
    // error and its byte position. Other errors keep their message, which quotes nothing.
    static std::string describeFailure(const std::exception& error);

    // Throw the library's "type must be object/array" error for any other value.
    static const nlohmann::json& requireObject(const nlohmann::json& value);
    static const nlohmann::json& requireArray(const nlohmann::json& value);
};

} // namespace orv::models
