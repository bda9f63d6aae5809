#include "models/QtText.h"

namespace orv::models {

QString qtText(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace orv::models
