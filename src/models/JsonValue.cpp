#include "models/JsonValue.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace orv::models {

namespace {

std::int32_t checkedInt32(double value) {
    const double truncated = std::trunc(value);
    if (!(truncated >= std::numeric_limits<std::int32_t>::min() &&
          truncated <= std::numeric_limits<std::int32_t>::max()))
        throw std::out_of_range("number " + std::to_string(value) + " is out of the int32 range");
    return static_cast<std::int32_t>(truncated);
}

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

std::string JsonValue::string(const nlohmann::json& object, const char* key,
                              const std::string& fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : it->get<std::string>();
}

std::int32_t JsonValue::int32(const nlohmann::json& object, const char* key,
                              std::int32_t fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : toInt32(*it);
}

bool JsonValue::boolean(const nlohmann::json& object, const char* key, bool fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : it->get<bool>();
}

} // namespace orv::models
