#include "models/JsonValue.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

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

std::int64_t JsonValue::toInt64(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::number_integer:
        return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw std::out_of_range("number " + std::to_string(unsignedValue) +
                                    " is out of the int64 range");
        return static_cast<std::int64_t>(unsignedValue);
    }
    case nlohmann::json::value_t::number_float:
        return checkedInt64(value.get<double>());
    default:
        return value.get<std::int64_t>();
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

std::int64_t JsonValue::int64(const nlohmann::json& object, const char* key,
                              std::int64_t fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : toInt64(*it);
}

bool JsonValue::boolean(const nlohmann::json& object, const char* key, bool fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : it->get<bool>();
}

namespace {

// Builds the document with the library's own builder, the one nlohmann::json::parse uses, and
// refuses the first array or object that opens below the depth limit. A parser callback could do
// the same, but with one the library searches a container's elements each time one of them
// closes, so a flat 1 MiB answer such as [{},{},...] took minutes to read.
class DepthLimitedBuilder {
public:
    using json = nlohmann::json;

    explicit DepthLimitedBuilder(json& result)
        : m_builder(result, true) {}

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(json::number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return m_builder.number_float(value, text);
    }
    bool string(json::string_t& value) { return m_builder.string(value); }
    bool binary(json::binary_t& value) { return m_builder.binary(value); }
    bool key(json::string_t& value) { return m_builder.key(value); }

    bool start_object(std::size_t size) {
        enter();
        return m_builder.start_object(size);
    }
    bool end_object() {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t size) {
        enter();
        return m_builder.start_array(size);
    }
    bool end_array() {
        --m_depth;
        return m_builder.end_array();
    }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return m_builder.parse_error(position, token, error);
    }

private:
    // m_depth counts the containers enclosing the one that opens.
    void enter() {
        if (m_depth >= JsonValue::kMaxDepth)
            throw json::parse_error::create(
                101, 0, "nesting deeper than " + std::to_string(JsonValue::kMaxDepth) + " levels",
                nullptr);
        ++m_depth;
    }

    nlohmann::detail::json_sax_dom_parser<json> m_builder;
    int m_depth = 0;
};

template <typename Input>
nlohmann::json parseLimited(Input&& input) {
    nlohmann::json result;
    DepthLimitedBuilder builder(result);
    nlohmann::json::sax_parse(std::forward<Input>(input), &builder);
    return result;
}

} // namespace

nlohmann::json JsonValue::parse(std::string_view text) {
    return parseLimited(text);
}

nlohmann::json JsonValue::parse(std::istream& stream) {
    return parseLimited(stream);
}

std::string JsonValue::describeFailure(const std::exception& error) {
    const auto* parseError = dynamic_cast<const nlohmann::json::parse_error*>(&error);
    if (parseError == nullptr)
        return error.what();
    return "parse error " + std::to_string(parseError->id) + " at byte " +
           std::to_string(parseError->byte);
}

} // namespace orv::models
