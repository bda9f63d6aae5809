#pragma once

#include "models/DownloadProgress.h"

namespace orv::network {

// The download manager's name for the record, which lives with the other records so that the
// download screen can show it without seeing the network layer.
using DownloadProgress = models::DownloadProgress;

} // namespace orv::network
