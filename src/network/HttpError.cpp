/*
 * Turns one exchange's outcome into the player's error. A transport failure wins over any status,
 * so an answer cut off after its status line reports the transport kind; otherwise the HTTP status
 * picks the code.
 */
#include "network/HttpError.h"

namespace orv::network {

namespace {

models::ErrorCode codeOfStatus(std::int32_t status) {
    if (status == 404 || status == 410)
        return models::ErrorCode::NotFound;
    if (status == 408 || status == 504)
        return models::ErrorCode::TimedOut;
    // Checked after 504, so 504 stays TimedOut; every other status below 500 that is not 2xx falls
    // through to Refused.
    if (status >= 500)
        return models::ErrorCode::ServerError;
    return models::ErrorCode::Refused;
}

} // namespace

models::Error httpError(const HttpResponse& response, const std::string& url) {
    if (response.succeeded())
        return {};
    models::Error error;
    error.subject = url;
    error.httpStatus = response.status_code;
    if (!response.error.empty()) {
        // NoConnection is used when the transfer left no finer code.
        error.code = response.transportCode != models::ErrorCode::None
                         ? response.transportCode
                         : models::ErrorCode::NoConnection;
        error.detail = response.error;
        return error;
    }
    error.code = codeOfStatus(response.status_code);
    error.detail = "HTTP " + std::to_string(response.status_code);
    return error;
}

} // namespace orv::network
