#pragma once

#include <QString>

#include <optional>
#include <string>

namespace orv::app {

// A link that asks the launcher to play on one server: orv://play/<server-id>, as a web page or
// the desktop hands it over. Links come from anywhere, so only that one shape is accepted, and
// an id that could name anything but a plain folder is refused.
class PlayLink {
public:
    // Longer input is refused unread.
    static constexpr qsizetype kMaxLength = 256;

    // Whether `argument` is meant as a link of this launcher (its scheme is "orv"), well-formed
    // or not: such an argument is the launcher's to judge and log, not a usage error.
    static bool isLink(const QString& argument);

    // The server id the link names; nullopt for anything else, with a log line that says why.
    static std::optional<std::string> serverId(const QString& link);
};

} // namespace orv::app
