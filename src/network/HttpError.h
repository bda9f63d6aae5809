#pragma once

#include "models/Error.h"
#include "network/HttpClient.h"

#include <string>

namespace orv::network {

// The error an exchange with `url` stands for: its transport failure, else its HTTP status
// (404/410 not found, 5xx server error, any other non-2xx refused). None for a success.
models::Error httpError(const HttpResponse& response, const std::string& url);

} // namespace orv::network
