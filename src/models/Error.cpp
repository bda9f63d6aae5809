/*
 * Names error codes for the log, tells which are retryable, formats an error as one log line and
 * maps errno values of file operations to codes.
 */
#include "models/Error.h"

#include <cerrno>
#include <cstring>

namespace orv::models {

const char* errorCodeName(ErrorCode code) {
    switch (code) {
    case ErrorCode::None:
        return "none";
    case ErrorCode::NoConnection:
        return "no connection";
    case ErrorCode::ProxyFailed:
        return "proxy failed";
    case ErrorCode::TimedOut:
        return "timed out";
    case ErrorCode::TlsRefused:
        return "TLS refused";
    case ErrorCode::ServerError:
        return "server error";
    case ErrorCode::BadAnswer:
        return "answer unreadable";
    case ErrorCode::NotFound:
        return "not found";
    case ErrorCode::Refused:
        return "refused by the server";
    case ErrorCode::DiskFull:
        return "disk full";
    case ErrorCode::NoPermission:
        return "read-only or no permission";
    case ErrorCode::Corrupted:
        return "file corrupted";
    case ErrorCode::InvalidPack:
        return "invalid pack";
    case ErrorCode::Cancelled:
        return "cancelled";
    case ErrorCode::JavaNotFound:
        return "Java not found";
    case ErrorCode::GameStartFailed:
        return "game failed to start";
    case ErrorCode::JavaUnusable:
        return "chosen Java unusable";
    case ErrorCode::BadJvmArgs:
        return "bad JVM arguments";
    case ErrorCode::Internal:
        return "internal";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

bool Error::retryable() const {
    // Only network, 5xx and disk-full failures are retryable; every other code, None included,
    // gives false.
    switch (code) {
    case ErrorCode::NoConnection:
    case ErrorCode::ProxyFailed:
    case ErrorCode::TimedOut:
    case ErrorCode::ServerError:
    case ErrorCode::DiskFull:
        return true;
    default:
        return false;
    }
}

std::string Error::describe() const {
    // BadAnswer with detail "Invalid server list format" and a URL subject gives "answer
    // unreadable: Invalid server list format (<url>)"; empty parts are left out.
    std::string text = errorCodeName(code);
    if (!detail.empty())
        text += ": " + detail;
    if (!subject.empty())
        text += " (" + subject + ")";
    return text;
}

ErrorCode errorCodeFromErrno(int errnoValue) {
    // Any errno not listed, 0 included, maps to Internal.
    switch (errnoValue) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ErrorCode::DiskFull;
    case EROFS:
    case EACCES:
    case EPERM:
        return ErrorCode::NoPermission;
    case ECANCELED:
        return ErrorCode::Cancelled;
    default:
        return ErrorCode::Internal;
    }
}

Error errorFromErrno(int errnoValue, const std::string& what, std::string subject) {
    // With what "Cannot write" and ENOSPC, the detail is "Cannot write: " followed by the C
    // library's text for ENOSPC, and the code is DiskFull.
    return Error::make(errorCodeFromErrno(errnoValue), what + ": " + std::strerror(errnoValue),
                       std::move(subject));
}

} // namespace orv::models
