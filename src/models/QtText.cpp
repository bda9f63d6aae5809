/*
 * Converts between the records' UTF-8 std::string text and Qt's QString, either one string or a
 * whole list at a time, in both directions.
 */
#include "models/QtText.h"

namespace orv::models {

QString qtText(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList qtStrings(const std::vector<std::string>& texts) {
    QStringList list;
    // Both list converters reserve the final size up front, since the element count is known.
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts)
        list << qtText(text);
    return list;
}

std::vector<std::string> stdStrings(const QStringList& texts) {
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts)
        list.push_back(text.toStdString());
    return list;
}

} // namespace orv::models
