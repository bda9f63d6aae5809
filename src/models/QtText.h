#pragma once

#include <QString>

#include <string>

namespace orv::models {

// The records hold text as UTF-8 std::string; Qt's signals and widgets take QString.
QString qtText(const std::string& text);

} // namespace orv::models
