#include "app/PlayLink.h"

#include <QStringList>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace orv::app {

namespace {

const QString kScheme = QStringLiteral("orv:");
const QString kPrefix = QStringLiteral("orv://");
const QString kPlay = QStringLiteral("play");
// As much of a refused link as its log line shows.
constexpr qsizetype kShownLength = 80;

// The link as a log line can show it: a link may carry control characters or other lines.
std::string shown(const QString& link) {
    std::string text;
    for (const QChar c : link.left(kShownLength)) {
        const char16_t unit = c.unicode();
        if (unit >= 0x20 && unit < 0x7f)
            text += static_cast<char>(unit);
        else
            text += fmt::format("\\u{:04x}", static_cast<unsigned>(unit));
    }
    if (link.size() > kShownLength)
        text += "...";
    return text;
}

std::nullopt_t refuse(const QString& link, const char* reason) {
    spdlog::warn("Ignoring the link \"{}\": {}", shown(link), reason);
    return std::nullopt;
}

bool isIdCharacter(QChar c) {
    const char16_t unit = c.unicode();
    return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') ||
           (unit >= '0' && unit <= '9') || unit == '-' || unit == '_' || unit == '.';
}

// A plain folder name of safe characters: the id becomes an instance folder's name.
bool isPlainId(const QString& id) {
    if (id.isEmpty() || id == QLatin1String(".") || id.contains(QLatin1String("..")))
        return false;
    return std::all_of(id.begin(), id.end(), isIdCharacter);
}

} // namespace

bool PlayLink::isLink(const QString& argument) {
    return argument.startsWith(kScheme, Qt::CaseInsensitive);
}

std::optional<std::string> PlayLink::serverId(const QString& link) {
    if (link.size() > kMaxLength)
        return refuse(link, "longer than 256 characters");
    if (!link.startsWith(kPrefix, Qt::CaseInsensitive))
        return refuse(link, "not an orv:// link");
    const QString rest = link.mid(kPrefix.size());
    // Each of these gives a link a second meaning that a plain server link never needs.
    for (const QChar c : rest) {
        const char16_t unit = c.unicode();
        if (unit == '%')
            return refuse(link, "percent-encoded characters are not accepted");
        if (unit == '?')
            return refuse(link, "a query is not accepted");
        if (unit == '#')
            return refuse(link, "a fragment is not accepted");
        if (unit == '@')
            return refuse(link, "user information is not accepted");
        if (unit == ':')
            return refuse(link, "a port is not accepted");
        if (unit != '/' && !isIdCharacter(c))
            return refuse(link, "it holds a character a server link never has");
    }
    const QStringList parts = rest.split(QLatin1Char('/'));
    if (parts.first().compare(kPlay, Qt::CaseInsensitive) != 0)
        return refuse(link, "the only action is play");
    const bool trailingSlash = parts.size() == 3 && parts[2].isEmpty();
    if (parts.size() < 2 || parts[1].isEmpty())
        return refuse(link, "it names no server");
    if (parts.size() > 2 && !trailingSlash)
        return refuse(link, "it has more than one path segment");
    if (!isPlainId(parts[1]))
        return refuse(link, "the server id is not a plain name");
    spdlog::info("Link to play on server {}", parts[1].toStdString());
    return parts[1].toStdString();
}

} // namespace orv::app
