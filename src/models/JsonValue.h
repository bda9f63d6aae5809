#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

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

    // Throw the library's "type must be object/array" error for any other value.
    static const nlohmann::json& requireObject(const nlohmann::json& value);
    static const nlohmann::json& requireArray(const nlohmann::json& value);
};

} // namespace orv::models
