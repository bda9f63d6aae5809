#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace orv::models {

// The records hold text as UTF-8 std::string; Qt's signals and widgets take QString.
QString qtText(const std::string& text);
QStringList qtStrings(const std::vector<std::string>& texts);
std::vector<std::string> stdStrings(const QStringList& texts);

} // namespace orv::models
