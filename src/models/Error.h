#pragma once

#include <QMetaType>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orv::models {

// Why an operation failed, in the few kinds the player is told apart. The English detail goes
// to the log; the screens turn the code (and the subject) into what the player reads.
enum class ErrorCode {
    None,
    NoConnection,    // nothing answered, or the connection broke: name, refused, reset, cut off
    ProxyFailed,     // the configured proxy could not be reached or refused the connection
    TimedOut,        // an answer that never came in time, or a transfer that stalled
    TlsRefused,      // the peer's certificate was not trusted, or TLS could not be agreed
    ServerError,     // the server answered 5xx
    BadAnswer,       // an answer that cannot be read: not JSON, the wrong shape, too large
    NotFound,        // the server answered 404 or 410
    Refused,         // the server said no: a wrong password, access denied, another 4xx
    DiskFull,        // no space left on the device (or over quota)
    NoPermission,    // a read-only file system, or no permission to write
    Corrupted,       // a file still did not match its digest or size after every retry
    InvalidPack,     // the pack manifest asks for something unsafe or impossible
    Cancelled,       // the player cancelled
    JavaNotFound,    // no Java runtime of the needed version, and none could be provided
    GameStartFailed, // the game's process could not be started
    JavaUnusable,    // the Java the player set for the server does not run or is another version
    BadJvmArgs,      // the JVM arguments the player set for the server cannot be used
    Internal,        // any other local failure
};

// The English name of a code, for log lines and test messages.
const char* errorCodeName(ErrorCode code);

struct Error {
    ErrorCode code = ErrorCode::None;
    std::string detail;  // English, for the log
    std::string subject; // the path or URL it concerns; may be empty
    // The text the server gave for the player (a refusal's reason), shown as it is; may be empty.
    std::string serverMessage;
    std::int32_t httpStatus = 0;  // the answer's status when there was one
    std::int64_t bytesNeeded = 0; // DiskFull: how much more space the work needs; 0 unknown

    bool isError() const { return code != ErrorCode::None; }
    // Whether trying again as it is may succeed: the network, the server, or space the player
    // can free.
    bool retryable() const;
    // "<code name>: <detail> (<subject>)", for the log.
    std::string describe() const;

    static Error make(ErrorCode code, std::string detail, std::string subject = {}) {
        Error error;
        error.code = code;
        error.detail = std::move(detail);
        error.subject = std::move(subject);
        return error;
    }
};

// The code that stands for an errno value of a failed write or file operation.
ErrorCode errorCodeFromErrno(int errnoValue);
// An error from errno: its code and "<what>: <strerror>" as the detail.
Error errorFromErrno(int errnoValue, const std::string& what, std::string subject = {});

// A value or the error that prevented it. Never throws; value() on an error is a bug.
template <typename T>
class Result {
public:
    Result(T value)
        : m_state(std::move(value)) {}
    Result(Error error)
        : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    bool has_value() const { return ok(); }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<T>(m_state); }
    const T& value() const { return std::get<T>(m_state); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<Error>(m_state); }

private:
    std::variant<T, Error> m_state;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Error error) {
        if (error.isError())
            m_error = std::move(error);
    }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

} // namespace orv::models

Q_DECLARE_METATYPE(orv::models::Error)
